// What Windows asks of a screen saver, read from the command line it starts the
// saver with (the words after the program's name).
#pragma once

#include <cstdint>
#include <string_view>

enum class SaverMode {
  full_screen,  // "/s": the saver proper
  preview,      // "/p HWND": inside the Screen Saver Settings dialog's little screen
  settings,     // "/c", "/c:HWND" or nothing: the saver's settings, owned by HWND if given
  unknown,      // anything else
};

struct SaverCommand {
  SaverMode mode;
  // The window named after the letter; 0 when none is given.
  std::uint64_t window;
};

// Reads one of "/s", "/p HWND", "/p:HWND", "/c", "/c:HWND", "/c HWND" or nothing:
// the letter in either case, after "/" or "-", the window a decimal number after
// ":" or spaces. Blanks around it all are ignored. "/p" needs its window. A
// number too large for 64 bits, a second option or any other word makes
// SaverMode::unknown. Pure: touches no window.
SaverCommand parse_saver_command_line(std::string_view words);
