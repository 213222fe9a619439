/*
 * Turns a saver's command-line words into a mode and a window number. The words are trimmed, the
 * switch letter picks the mode, and what follows the letter must be a decimal number. Malformed
 * words give the unknown mode with window 0.
 */
#include "saver_command_line.h"

#include <optional>

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A whole decimal number, or nothing when it has another character or does not
// fit 64 bits.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently:
    // 1844674407370955161 still takes a final digit of 5, giving UINT64_MAX, but a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

SaverCommand parse_saver_command_line(std::string_view words) {
  constexpr SaverCommand unknown{SaverMode::unknown, 0};
  words = trimmed(words);
  if (words.empty()) return {SaverMode::settings, 0};
  if (words.size() < 2 || (words[0] != '/' && words[0] != '-')) return unknown;
  SaverMode mode = SaverMode::unknown;
  switch (words[1]) {
    case 's':
    case 'S':
      mode = SaverMode::full_screen;
      break;
    case 'p':
    case 'P':
      mode = SaverMode::preview;
      break;
    case 'c':
    case 'C':
      mode = SaverMode::settings;
      break;
    default:
      return unknown;
  }
  std::string_view rest = words;
  rest.remove_prefix(2);
  // A preview must name its window, so a bare "/p" is unknown, while "/s" and "/c" may stand alone
  // with window 0.
  if (rest.empty()) return mode == SaverMode::preview ? unknown : SaverCommand{mode, 0};
  if (mode == SaverMode::full_screen) return unknown;
  // "/p:123" or "/p 123", never "/p123" nor "/p: 123".
  if (rest.front() == ':') {
    rest.remove_prefix(1);
  } else if (is_blank(rest.front())) {
    rest = trimmed(rest);
  } else {
    return unknown;
  }
  const std::optional<std::uint64_t> window = decimal(rest);
  if (!window) return unknown;
  return {mode, *window};
}
