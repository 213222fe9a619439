// The browser's entry. index.html?at=MS&seed=N freezes the clock at MS and builds
// the texture from seed N, exactly as `kelpforge-capture --at MS --seed N` draws;
// either may be given alone: without seed the texture's seed follows the frozen
// clock, as the capture tool's does, and without at the clock runs.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "../effect/texture.h"
#include "../platform/clock.h"
#include "../platform/web/page.h"
#include "frame_loop.h"
#include "scene.h"

namespace {

struct Parameter {
  bool ok = true;
  std::optional<std::uint32_t> value;
};

// Code points an echo shows escaped: the C0 and C1 controls with NUL and DEL,
// which cut or break the line, the marks and overrides that turn the text's
// direction (U+202E would show the rest of the line reversed), the invisible
// joiners and the line and paragraph separators; and the backslash, so that an
// escape read on screen is always one.
bool shown_escaped(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x61c || (c >= 0x200b && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff || c == '\\';
}

// The first `MAX_SHOWN` characters of the UTF-8 `text` (`size` bytes, as the
// browser wrote it: whole code points), those above escaped as \u202E, and an
// ellipsis when more follow.
constexpr std::size_t MAX_SHOWN = 64;
std::string shown_value(const char* text, std::size_t size, bool more) {
  std::string shown;
  std::size_t count = 0;
  for (std::size_t i = 0; i < size;) {
    if (count == MAX_SHOWN) {
      more = true;
      break;
    }
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    if (i + bytes > size) break;
    char32_t c = bytes == 1 ? lead : lead & (0x7f >> bytes);
    for (std::size_t k = 1; k < bytes; ++k) {
      c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if (c == '\\') {
      shown += "\\\\";
    } else if (shown_escaped(c)) {
      static const char digits[] = "0123456789ABCDEF";
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) shown += digits[c >> shift & 0xf];
    } else {
      shown.append(text + i, bytes);
    }
    i += bytes;
    ++count;
  }
  if (more) shown += "…";
  return shown;
}

// A whole decimal number, digits only, 0 to 4294967295, as the capture tool
// takes them; anything else is refused with a line naming the parameter.
Parameter whole_parameter(const char* name) {
  // Room for the characters an echo shows, at four bytes each, and more. The
  // value may hold NULs, so what was written is told by where the browser's
  // terminating NUL stands before the bytes left as they were (0xff, never in
  // UTF-8).
  char text[4 * MAX_SHOWN + 64];
  std::memset(text, 0xff, sizeof text);
  const std::int32_t length = kelpforge_page_parameter(name, text, sizeof text);
  if (length == -1) return {};
  std::string problem;
  if (length == -2) {
    problem = std::string("The parameter \"") + name + "\" is given more than once.";
  } else {
    std::uint64_t value = 0;
    bool whole = length > 0 && length < static_cast<std::int32_t>(sizeof text);
    for (std::int32_t i = 0; whole && i < length; ++i) {
      whole = text[i] >= '0' && text[i] <= '9';
      value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
      whole = whole && value <= 4294967295u;
    }
    if (whole) return {true, static_cast<std::uint32_t>(value)};
    const bool fitted = length < static_cast<std::int32_t>(sizeof text);
    std::size_t written = fitted ? static_cast<std::size_t>(length) : sizeof text - 1;
    if (!fitted) {
      const auto* untouched = static_cast<const char*>(std::memchr(text, '\xff', sizeof text));
      if (untouched) written = static_cast<std::size_t>(untouched - text) - 1;
    }
    const std::string shown = shown_value(text, written, !fitted);
    problem = std::string("The parameter \"") + name + "\" takes a whole number from 0 to " +
              "4294967295, not \"" + shown + "\".";
  }
  kelpforge_page_show_error(problem.c_str());
  return {false, std::nullopt};
}

// The texture and the tables take some 35 ms of a desktop's core, and four
// times that or more of a slow phone's: in one task the page could answer no
// tap or key for that long. They are built in parts instead, some 5 ms' worth
// per task, with the page's events handled between tasks; a key is only noted
// then, and Escape still takes effect in the first ptc_update, before any frame
// is shown. Where the parts end does not change a single texel.
constexpr double BUILD_TASK_MS = 5;

void build_task() {
  const double until = emscripten_get_now() + BUILD_TASK_MS;
  bool built = false;
  while (!built && emscripten_get_now() < until) built = build_scene_part();
  if (!built) {
    kelpforge_page_after_events(build_task);
    return;
  }
  // The browser paces the turns to the display, one per animation frame, and
  // the loop goes on until the display ends it.
  emscripten_set_main_loop(frame_turn, 0, false);
}

}  // namespace

int main() {
  const Parameter at = whole_parameter("at");
  if (!at.ok) return 0;
  const Parameter seed = whole_parameter("seed");
  if (!seed.ok) return 0;
  if (at.value) {
    freeze_clock_at(*at.value);
    kelpforge_page_show_still();
  }
  // The seed MAKETEXTURE would take from the clock, taken here so that the page
  // can name it in a link to the frame on screen.
  const std::uint32_t texture = seed.value ? *seed.value : texture_seed(clock_milliseconds());
  kelpforge_page_set_seed(texture);
  if (!open_demo()) return -1;
  // The build's first part waits for a task of its own too: this one has
  // already instantiated the module and laid the page out.
  begin_scene(texture);
  kelpforge_page_after_events(build_task);
}
