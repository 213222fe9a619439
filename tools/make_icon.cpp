// Draws the application icons and writes them as PNG files.
//   make_icon FILE.png              the 31 x 25 tunnel in a 256-colour palette
//   make_icon --square SIZE FILE.png  a SIZE x SIZE crop of a real frame, for
//                                   icon themes and catalogues (16..1024 px)
//   make_icon --words SIZE FILE.inc   the same square as C++ array items, for a
//                                   program that sets its window's icon itself
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "png_file.h"
#include "scene.h"
#include "texture.h"

namespace {

int write_palette_icon(const char* path) {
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
  const std::string error = write_indexed_png(path, indices, width, height, palette);
  if (!error.empty()) std::fprintf(stderr, "make_icon: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}

// The square around the tunnel's centre, as wide as the frame is high.
constexpr int CROP = SCREEN_HEIGHT;
constexpr int CROP_LEFT = (SCREEN_WIDTH - CROP) / 2;

// One channel of the crop at (x, y), both within 0..CROP-1.
double channel(const FrameBuffer& frame, int x, int y, int shift) {
  return (frame[y * SCREEN_WIDTH + CROP_LEFT + x] >> shift) & 255;
}

// The crop seen through an output pixel [x0, x1) x [y0, y1) in crop
// coordinates: each source pixel weighted by how much of it the output pixel
// covers, so a small icon keeps the frame's average colour instead of aliasing.
double covered_mean(const FrameBuffer& frame, double x0, double x1, double y0, double y1,
                    int shift) {
  double sum = 0;
  double area = 0;
  for (int y = static_cast<int>(y0); y < y1; ++y) {
    const double h = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = static_cast<int>(x0); x < x1; ++x) {
      const double w = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      sum += w * h * channel(frame, x, y, shift);
      area += w * h;
    }
  }
  return sum / area;
}

// Between pixel centres, for an icon larger than the crop: blocks of frame
// pixels would show as uneven steps at a size that is no whole multiple.
double interpolated(const FrameBuffer& frame, double x, double y, int shift) {
  const double cx = std::clamp(x - 0.5, 0.0, CROP - 1.0);
  const double cy = std::clamp(y - 0.5, 0.0, CROP - 1.0);
  const int x0 = std::min(static_cast<int>(cx), CROP - 2);
  const int y0 = std::min(static_cast<int>(cy), CROP - 2);
  const double fx = cx - x0;
  const double fy = cy - y0;
  const double top =
      channel(frame, x0, y0, shift) * (1 - fx) + channel(frame, x0 + 1, y0, shift) * fx;
  const double bottom =
      channel(frame, x0, y0 + 1, shift) * (1 - fx) + channel(frame, x0 + 1, y0 + 1, shift) * fx;
  return top * (1 - fy) + bottom * fy;
}

std::vector<std::uint32_t> square_icon(int size) {
  // A fixed texture and moment, so the icon is the same picture on every build:
  // the frame of the README's pictures.
  constexpr std::uint32_t clock_ms = 1500;
  build_scene(texture_seed(clock_ms));
  const FrameBuffer& frame = draw_scene(clock_ms);

  const double step = static_cast<double>(CROP) / size;
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(size) * size);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t pixel = 0;
      for (const int shift : {16, 8, 0}) {
        const double value =
            step >= 1
                ? covered_mean(frame, x * step, (x + 1) * step, y * step, (y + 1) * step, shift)
                : interpolated(frame, (x + 0.5) * step, (y + 0.5) * step, shift);
        pixel |= static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L)) << shift;
      }
      pixels.push_back(pixel);
    }
  }
  return pixels;
}

int write_square_icon(int size, const char* path) {
  const std::vector<std::uint32_t> pixels = square_icon(size);
  const std::string error = write_smallest_png(path, pixels.data(), size, size);
  if (!error.empty()) std::fprintf(stderr, "make_icon: %s\n", error.c_str());
  return error.empty() ? 0 : 1;
}

// Opaque 0xAARRGGBB words, eight a line, to be included between an array's
// braces.
int write_square_words(int size, const char* path) {
  const std::vector<std::uint32_t> pixels = square_icon(size);
  std::FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    std::fprintf(stderr, "make_icon: cannot write '%s'\n", path);
    return 1;
  }
  std::fprintf(file,
               "// The %d x %d square icon as opaque 0xAARRGGBB words, row by row, drawn by\n"
               "// make_icon --words (make pictures): the icon theme's picture of that size.\n",
               size, size);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    std::fprintf(file, "0x%08x,%s", 0xff000000u | pixels[i], i % 8 == 7 ? "\n" : " ");
  }
  const bool written = std::fclose(file) == 0;
  if (!written) std::fprintf(stderr, "make_icon: cannot write '%s'\n", path);
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return write_palette_icon(argv[1]);
  if (argc == 4 && (std::string(argv[1]) == "--square" || std::string(argv[1]) == "--words")) {
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (end != argv[2] && *end == '\0' && size >= 16 && size <= 1024) {
      return std::string(argv[1]) == "--square"
                 ? write_square_icon(static_cast<int>(size), argv[3])
                 : write_square_words(static_cast<int>(size), argv[3]);
    }
    std::fprintf(stderr, "make_icon: the size must be a whole number from 16 to 1024, not '%s'\n",
                 argv[2]);
    return 2;
  }
  std::fprintf(stderr,
               "usage: make_icon FILE.png\n       make_icon --square SIZE FILE.png\n"
               "       make_icon --words SIZE FILE.inc\n");
  return 2;
}
