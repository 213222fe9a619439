// The screen saver's entry on Windows: which mode the command line asks for,
// and for the full screen and the preview, the tunnel's frames paced to the
// display, one per refresh at most, sleeping in between.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "../platform/clock.h"
#include "../platform/fpenv.h"
#include "../platform/win32/saver_window.h"
#include "saver_command_line.h"
#include "scene.h"

namespace {

constexpr char NO_SETTINGS[] =
    "Kelpforge Tunnel has no settings to change: it always shows the same flight down the tunnel.";

// The command line shown back is cut short: it is only there to be recognised.
// Each form on a line of its own with its meaning indented below it: a message
// box's tab stops lie at its font's own widths, so columns made with tabs come
// out ragged.
// Put together in a fixed buffer: std::string would bring the C++ library's
// exceptions into a program that must stay small.
const char* usage(std::string_view words) {
  constexpr std::size_t SHOWN = 60;
  static char text[512];
  std::size_t length = 0;
  const auto append = [&](std::string_view part) {
    for (const char c : part) {
      if (length + 1 < sizeof text) text[length++] = c;
    }
  };
  append("Kelpforge Tunnel does not understand \"");
  append(words.size() > SHOWN ? std::string_view(words.data(), SHOWN) : words);
  if (words.size() > SHOWN) append("...");
  append(
      "\".\n\nA screen saver is started with one of:\n\n"
      "/s\n    to run over the whole screen\n"
      "/p HWND\n    to show a preview inside the window HWND\n"
      "/c, /c:HWND or nothing\n    to show its settings (it has none)");
  text[length] = '\0';
  return text;
}

// The scene built once the window is there (-1, as the demo, when it cannot be
// had), then frames until the window says the saver is to end. A frame is drawn when its
// refresh is due; one that comes late is not caught up on, the next is due a
// whole period after it.
int run(bool opened) {
  if (!opened) return -1;
  build_scene();
  const std::int64_t period = 1000000 / saver_refresh_rate();
  std::int64_t due = saver_microseconds();
  for (;;) {
    if (!saver_wait(due - saver_microseconds())) break;
    const std::int64_t now = saver_microseconds();
    if (now < due) continue;  // woken by a message, not by the timer
    saver_show(draw_scene(clock_milliseconds()));
    due += period;
    if (due <= now) due = now + period;
  }
  close_saver();
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR words, int) {
  reset_floating_point_environment();
  const std::string_view line = words != nullptr ? words : "";
  const SaverCommand command = parse_saver_command_line(line);
  switch (command.mode) {
    case SaverMode::full_screen:
      return run(open_full_screen_saver());
    case SaverMode::preview:
      return run(open_preview_saver(command.window));
    case SaverMode::settings:
      saver_message(command.window, NO_SETTINGS, false);
      return 0;
    case SaverMode::unknown:
      break;
  }
  saver_message(0, usage(line), true);
  return 2;
}
