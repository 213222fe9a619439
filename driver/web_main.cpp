// The browser's entry. index.html?at=MS&seed=N freezes the clock at MS and builds
// the texture from seed N, exactly as `kelpforge-capture --at MS --seed N` draws;
// either may be given alone: without seed the texture's seed follows the frozen
// clock, as the capture tool's does, and without at the clock runs.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <optional>
#include <string>

#include "../platform/web/page.h"
#include "frame_loop.h"

namespace {

struct Parameter {
  bool ok = true;
  std::optional<std::uint32_t> value;
};

// A whole decimal number, digits only, 0 to 4294967295, as the capture tool
// takes them; anything else is refused with a line naming the parameter.
Parameter whole_parameter(const char* name) {
  char text[64];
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
    const std::string shown = length < static_cast<std::int32_t>(sizeof text) ? text : "…";
    problem = std::string("The parameter \"") + name + "\" takes a whole number from 0 to " +
              "4294967295, not \"" + shown + "\".";
  }
  kelpforge_page_show_error(problem.c_str());
  return {false, std::nullopt};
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
  if (!start_demo(seed.value)) return -1;
  // The browser paces the turns to the display, one per animation frame; main
  // gives control back to the page, and the loop goes on until the display ends it.
  emscripten_set_main_loop(frame_turn, 0, true);
}
