#include "saver_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Up to ten seconds between frames: beyond that a saver looks stopped.
constexpr std::uint64_t LONGEST_DELAY_US = 10000000;

// A whole number, all of the text: decimal, or hex (0x...) where allowed. strtoull
// alone would take a sign, leading blanks and, negated, wrap a negative number.
std::optional<unsigned long long> whole_number(const std::string& text, bool hex_allowed) {
  const bool hex =
      hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
  if (errno != 0 || end == digits || *end != '\0') return std::nullopt;
  return value;
}

// X resource ids are 29 bits wide; 0 is None.
std::optional<unsigned long> window_number(const std::string& text) {
  const auto value = whole_number(text, true);
  if (!value || *value == 0 || *value > 0x1fffffffu) return std::nullopt;
  return static_cast<unsigned long>(*value);
}

}  // namespace

std::optional<SaverOptions> parse_saver_options(const std::vector<std::string>& arguments,
                                                const char* xscreensaver_window,
                                                std::string* error) {
  SaverOptions options;
  std::optional<unsigned long> given;
  bool root = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    if (name.size() < 2 || name[0] != '-') {
      *error = "unexpected argument '" + name + "'";
      return std::nullopt;
    }
    name.erase(0, name[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
    }
    const bool takes_value = name == "window-id" || name == "delay";
    if (!takes_value && name != "root" && name != "fps" && name != "help" && name != "h") {
      *error = "unknown option '" + arguments[i] + "'";
      return std::nullopt;
    }
    if (!takes_value && value) {
      *error = "--" + name + " takes no value";
      return std::nullopt;
    }
    if (takes_value && !value) {
      if (i + 1 == arguments.size()) {
        *error = "--" + name + " needs a value";
        return std::nullopt;
      }
      value = arguments[++i];
    }
    if (name == "window-id") {
      given = window_number(*value);
      if (!given) {
        *error = "--window-id takes a window number (hex 0x... or decimal), not '" + *value + "'";
        return std::nullopt;
      }
    } else if (name == "delay") {
      const auto delay = whole_number(*value, false);
      if (!delay || *delay > LONGEST_DELAY_US) {
        *error = "--delay takes microseconds from 0 to " + std::to_string(LONGEST_DELAY_US) +
                 ", not '" + *value + "'";
        return std::nullopt;
      }
      options.frame_period_ns = *delay * 1000u;
    } else if (name == "root") {
      root = true;
    } else if (name == "fps") {
      options.show_fps = true;
    } else {
      options.help = true;
    }
  }
  if (!given && xscreensaver_window != nullptr && *xscreensaver_window != '\0') {
    given = window_number(xscreensaver_window);
    if (!given) {
      *error =
          std::string("XSCREENSAVER_WINDOW is no window number: '") + xscreensaver_window + "'";
      return std::nullopt;
    }
  }
  if (given) {
    options.target = SaverTarget::given_window;
    options.window_id = *given;
  } else if (root) {
    options.target = SaverTarget::root_window;
  }
  return options;
}
