/*
 * Turns the saver's argument list and the XSCREENSAVER_WINDOW value into a SaverOptions, and
 * measures the frame rate for the loop that shows the frames. Each argument is split into a name
 * and a value, looked up in one table that says whether a value belongs to it, then handed to a
 * strict text reader where it needs one. The first bad argument ends the parse with a message.
 * Which window to use is settled after the loop, so --root before or after --window-id makes no
 * difference. FrameRate shares nothing with the parser and keeps its own count between calls.
 */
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
  // A bare "0x" is not taken as hex: it is read as decimal, stops at the x and is refused below.
  const bool hex =
      hex_allowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = text.c_str() + (hex ? 2 : 0);
  // Keeps signs and blanks from strtoull. A letter may still pass in decimal, as in "abc", but
  // then no digit is converted and end == digits refuses it.
  if (!std::isxdigit(static_cast<unsigned char>(*digits))) return std::nullopt;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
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

// A -geometry value as XParseGeometry reads it: [=][WxH][{+-}X{+-}Y], at least
// one of the two parts, every number within X's 16 bits.
std::optional<SaverGeometry> geometry(const std::string& text) {
  SaverGeometry result;
  std::size_t at = text.starts_with('=') ? 1 : 0;
  // Reads digits from `at` and leaves `at` just past them. Stopping at six keeps atoi within int;
  // a seventh digit stays unread and makes the checks that follow fail.
  const auto number = [&](int* value) {
    const std::size_t start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 6)
      ++at;
    if (at == start) return false;
    *value = std::atoi(text.substr(start, at - start).c_str());
    return *value <= 32767;
  };
  // For "800x600+0+0" the size part leaves `at` on the first "+", and the two offsets take it to
  // the end.
  const std::size_t begin = at;
  if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    if (!number(&result.width) || at == text.size() || (text[at] != 'x' && text[at] != 'X'))
      return std::nullopt;
    ++at;
    if (!number(&result.height) || result.width == 0 || result.height == 0) return std::nullopt;
  }
  if (at < text.size()) {
    const auto offset = [&](int* value, bool* from_far_edge) {
      // The sign is kept apart from the number because "-0" and "+0" differ: the first means flush
      // with the far edge.
      if (at == text.size() || (text[at] != '+' && text[at] != '-')) return false;
      *from_far_edge = text[at++] == '-';
      return number(value);
    };
    if (!offset(&result.x, &result.from_right) || !offset(&result.y, &result.from_bottom))
      return std::nullopt;
    result.placed = true;
  }
  // Refuses an empty text or a lone "=", where nothing was read, and anything left after the last
  // part.
  if (at == begin || at != text.size()) return std::nullopt;
  return result;
}

// The options the saver knows, and whether each takes a value. Those marked
// ignored are the stock savers' and the X toolkit's that mean nothing here:
// colours, visuals and colour maps of a saver that draws in the window's own
// visual, the shell's name, title and resources.
struct Known {
  const char* name;
  bool takes_value;
  bool ignored;
};

constexpr Known KNOWN[] = {
    {"window-id", true, false}, {"root", false, false},     {"window", false, false},
    {"delay", true, false},     {"fps", false, false},      {"no-fps", false, false},
    {"display", true, false},   {"geometry", true, false},  {"shm", false, false},
    {"no-shm", false, false},   {"sync", false, false},     {"synchronous", false, false},
    {"help", false, false},     {"h", false, false},        {"install", false, true},
    {"noinstall", false, true}, {"visual", true, true},     {"mono", false, true},
    {"pair", false, true},      {"background", true, true}, {"bg", true, true},
    {"foreground", true, true}, {"fg", true, true},         {"name", true, true},
    {"title", true, true},      {"xrm", true, true},        {"iconic", false, true},
    {"reverse", false, true},   {"rv", false, true},
};

// The name must match in full, without dashes or abbreviation. The pointer leads into the constant
// table, so it stays valid.
const Known* known(const std::string& name) {
  for (const Known& option : KNOWN) {
    if (name == option.name) return &option;
  }
  return nullptr;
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
    // Only the first "=" splits, so "--geometry==800x600" passes on "=800x600", which geometry()
    // accepts.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.erase(equals);
    }
    const Known* option = known(name);
    if (option == nullptr) {
      *error = "unknown option '" + arguments[i] + "'";
      return std::nullopt;
    }
    if (!option->takes_value && value) {
      *error = "--" + name + " takes no value";
      return std::nullopt;
    }
    if (option->takes_value && !value) {
      if (i + 1 == arguments.size()) {
        *error = "--" + name + " needs a value";
        return std::nullopt;
      }
      // The next argument is taken even if it starts with a dash, since "-geometry -0-0" is a
      // proper value.
      value = arguments[++i];
    }
    // Skipped only after its value has been consumed; otherwise the "red" of "-fg red" would be
    // read next as an unexpected argument.
    if (option->ignored) continue;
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
      // Microseconds to nanoseconds: the longest delay gives 10000000000, which needs the 64-bit
      // field.
      options.frame_period_ns = *delay * 1000u;
    } else if (name == "display") {
      if (value->empty()) {
        *error = "--display takes a display's name, such as :0, not ''";
        return std::nullopt;
      }
      options.connection.display = *value;
    } else if (name == "geometry") {
      const auto parsed = geometry(*value);
      if (!parsed) {
        *error = "--geometry takes WIDTHxHEIGHT, +X+Y or both, such as 800x600+0+0, not '" +
                 *value + "'";
        return std::nullopt;
      }
      options.geometry = *parsed;
    } else if (name == "root" || name == "window") {
      root = name == "root";
    } else if (name == "fps" || name == "no-fps") {
      options.show_fps = name == "fps";
    } else if (name == "shm" || name == "no-shm") {
      options.connection.shared_memory = name == "shm";
    } else if (name == "sync" || name == "synchronous") {
      options.connection.synchronous = true;
    } else {
      // Only "help" and "h" get here. A new table row that is not ignored needs a branch above, or
      // it would ask for help. The parse goes on, so a later bad option still fails.
      options.help = true;
    }
  }
  // Read only when no --window-id was given, so a malformed variable cannot spoil an explicit
  // choice. An empty one counts as unset.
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

// Times must not run backwards: the unsigned difference would wrap to a huge span.
std::optional<double> FrameRate::frame_shown(std::uint64_t now_ns) {
  if (!started_) {
    started_ = true;
    start_ns_ = now_ns;
    return std::nullopt;
  }
  ++frames_;
  if (now_ns - start_ns_ < 1000000000u) return std::nullopt;
  // Divides by the real span, not by one second. At 16666666 ns a frame, 60 spans fall just short
  // of a second, so the reading comes at 61: 61e9 / 1016666626, or about 60.
  const double rate = static_cast<double>(frames_) * 1e9 / static_cast<double>(now_ns - start_ns_);
  // This frame ends one span and starts the next, so no time is lost between readings.
  start_ns_ = now_ns;
  frames_ = 0;
  return rate;
}
