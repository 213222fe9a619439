// Draws the application icon, a tiny tunnel of 31 x 25 pixels in a 256-colour
// palette, and writes it as an indexed-colour PNG: make_icon FILE.png
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "png_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon FILE.png\n");
    return 2;
  }
  constexpr int width = 31;
  constexpr int height = 25;
  // The texture's own ramp, black to light blue, in 256 steps.
  std::vector<std::uint32_t> palette;
  for (int i = 0; i < 256; ++i) {
    const double c = i / 255.0;
    palette.push_back(static_cast<std::uint32_t>(std::lround(55 * c)) << 16 |
                      static_cast<std::uint32_t>(std::lround(155 * c)) << 8 |
                      static_cast<std::uint32_t>(std::lround(255 * c)));
  }
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - 15.0;
      const double dy = y - 12.0;
      const double distance = std::sqrt(dx * dx + dy * dy) + 0.5;
      const double depth = 24.0 / distance;         // rings crowd towards the centre
      const double angle = std::atan2(dy, dx) * 4;  // four swirls around it
      const double wall = 0.5 + 0.5 * std::cos(2 * M_PI * depth + angle);
      const double fade = std::min(1.0, distance / 9.0);  // dark far down the tunnel
      indices.push_back(static_cast<std::uint8_t>(std::lround(255 * wall * fade)));
    }
  }
  const std::string error = write_indexed_png(argv[1], indices, width, height, palette);
  if (!error.empty()) std::fprintf(stderr, "make_icon: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}
