// The icon the Windows build made from the committed picture: every pixel of
// its one image is the picture's, through a 256-colour palette, rows the right
// way up, nothing transparent.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "png_file.h"

namespace {

std::uint32_t little_endian(const std::vector<unsigned char>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
  return value;
}

TEST(Icon, IsThePictureIn256Colours) {
  PngImage picture;
  ASSERT_EQ(read_png(KELPFORGE_ICON_PICTURE, picture), "");
  std::ifstream file(KELPFORGE_ICON_FILE, std::ios::binary);
  ASSERT_TRUE(file) << KELPFORGE_ICON_FILE
                    << " is missing: build the Windows version (make windows)";
  const std::vector<unsigned char> icon((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());

  ASSERT_GE(icon.size(), 22u);
  EXPECT_EQ(little_endian(icon, 2, 2), 1u) << "an icon";
  ASSERT_EQ(little_endian(icon, 4, 2), 1u) << "one image";
  EXPECT_EQ(icon[6], picture.width);
  EXPECT_EQ(icon[7], picture.height);
  const std::size_t image = little_endian(icon, 18, 4);
  ASSERT_EQ(image + little_endian(icon, 14, 4), icon.size());

  const auto width = static_cast<std::size_t>(picture.width);
  const auto height = static_cast<std::size_t>(picture.height);
  EXPECT_EQ(little_endian(icon, image + 4, 4), width);
  EXPECT_EQ(little_endian(icon, image + 8, 4), 2 * height) << "colours and mask";
  ASSERT_EQ(little_endian(icon, image + 14, 2), 8u) << "bits per pixel";
  const std::size_t palette = image + 40;
  const std::size_t colours = palette + 256 * 4;
  const std::size_t colour_row = (width + 3) / 4 * 4;
  const std::size_t mask = colours + colour_row * height;
  const std::size_t mask_row = (width + 31) / 32 * 4;
  ASSERT_EQ(mask + mask_row * height, icon.size());

  int wrong = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Bottom row first.
      const std::size_t index = icon[colours + (height - 1 - y) * colour_row + x];
      const std::uint32_t shown = little_endian(icon, palette + index * 4, 3);  // B, G, R
      const std::uint32_t wanted = picture.pixels[y * width + x];
      if (shown != wanted && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << shown << ", not "
                      << wanted;
      }
      const bool transparent = icon[mask + (height - 1 - y) * mask_row + x / 8] >> (7 - x % 8) & 1;
      EXPECT_FALSE(transparent) << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
