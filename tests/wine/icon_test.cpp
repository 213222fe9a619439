// The icons the Windows build made from the committed pictures: every pixel of
// the program's one image is the picture's, through a 256-colour palette, rows
// the right way up, nothing transparent; and the square icon file holds each
// size Windows shows, 32-bit with alpha, each the committed square of its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png_file.h"

namespace {

// Works down from the last byte, the most significant one, so the bytes 28 01 (hexadecimal) read
// with size 2 give 0x0128, or 296. The size must be 4 at most to fit the result. Reading past the
// end throws from at(), which fails the test.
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

  // The 6-byte file header and one 16-byte directory entry: the fixed offsets read below, up to
  // byte 21, lie within them.
  ASSERT_GE(icon.size(), 22u);
  EXPECT_EQ(little_endian(icon, 2, 2), 1u) << "an icon";
  ASSERT_EQ(little_endian(icon, 4, 2), 1u) << "one image";
  EXPECT_EQ(icon[6], picture.width);
  EXPECT_EQ(icon[7], picture.height);
  // The entry gives the image's length at 14 and its offset at 18; together they must end exactly
  // at the end of the file, so nothing trails the image.
  const std::size_t image = little_endian(icon, 18, 4);
  ASSERT_EQ(image + little_endian(icon, 14, 4), icon.size());

  const auto width = static_cast<std::size_t>(picture.width);
  const auto height = static_cast<std::size_t>(picture.height);
  EXPECT_EQ(little_endian(icon, image + 4, 4), width);
  EXPECT_EQ(little_endian(icon, image + 8, 4), 2 * height) << "colours and mask";
  ASSERT_EQ(little_endian(icon, image + 14, 2), 8u) << "bits per pixel";
  // The bitmap header takes 40 bytes; the palette follows with 256 entries of four bytes, then the
  // colour indices, then the mask.
  const std::size_t palette = image + 40;
  const std::size_t colours = palette + 256 * 4;
  // Rows are padded to whole groups of four bytes: a width of 33 takes 36.
  const std::size_t colour_row = (width + 3) / 4 * 4;
  const std::size_t mask = colours + colour_row * height;
  // One bit a pixel, padded to 32 bits: a width of 48 takes 8 bytes.
  const std::size_t mask_row = (width + 31) / 32 * 4;
  // Also keeps the unchecked indexing in the loop below inside the file.
  ASSERT_EQ(mask + mask_row * height, icon.size());

  int wrong = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      // Bottom row first.
      const std::size_t index = icon[colours + (height - 1 - y) * colour_row + x];
      const std::uint32_t shown = little_endian(icon, palette + index * 4, 3);  // B, G, R
      const std::uint32_t wanted = picture.pixels[y * width + x];
      // The count rises at each wrong pixel, but only the first five are printed; the check after
      // the loops gives the total.
      if (shown != wanted && wrong++ < 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << shown << ", not "
                      << wanted;
      }
      // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by 5.
      const bool transparent = icon[mask + (height - 1 - y) * mask_row + x / 8] >> (7 - x % 8) & 1;
      EXPECT_FALSE(transparent) << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The committed square of `size` pixels that make_icon --square drew.
std::string square_picture(int size) {
  const std::string source = KELPFORGE_SOURCE_DIR;
  // These three sizes are kept apart from the icon theme's tree, which holds the others under
  // directories such as 48x48.
  if (size == 20 || size == 24 || size == 40) {
    return source + "/data/windows/kelpforge-tunnel-" + std::to_string(size) + ".png";
  }
  const std::string side = std::to_string(size);
  return source + "/data/icons/hicolor/" + side + "x" + side + "/apps/org.kelpforge.tunnel.png";
}

TEST(SquareIcon, HoldsEachSizeWindowsShowsAsTheCommittedSquaresWithAlpha) {
  std::ifstream file(KELPFORGE_SQUARE_ICON_FILE, std::ios::binary);
  ASSERT_TRUE(file) << KELPFORGE_SQUARE_ICON_FILE
                    << " is missing: build the Windows version (make windows)";
  const std::vector<unsigned char> icon((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  // The order counts too: entry i of the file is compared with sizes[i].
  const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
  ASSERT_GE(icon.size(), 6u);
  EXPECT_EQ(little_endian(icon, 2, 2), 1u) << "an icon";
  ASSERT_EQ(little_endian(icon, 4, 2), std::size(sizes)) << "images";
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const int size = sizes[i];
    SCOPED_TRACE("the " + std::to_string(size) + "-pixel image");
    const std::size_t entry = 6 + 16 * i;
    // A side is stored in one byte, so 256 is written as 0.
    EXPECT_EQ(icon.at(entry), size % 256);
    EXPECT_EQ(icon.at(entry + 1), size % 256);
    EXPECT_EQ(little_endian(icon, entry + 6, 2), 32u) << "bits per pixel";
    const std::size_t length = little_endian(icon, entry + 8, 4);
    const std::size_t image = little_endian(icon, entry + 12, 4);
    // The images share the file, so each need only end within it.
    ASSERT_LE(image + length, icon.size());
    PngImage wanted;
    ASSERT_EQ(read_png(square_picture(size), wanted), "");
    ASSERT_EQ(wanted.width, size);
    PngImage shown;
    if (size == 256) {
      // As PNG, RGBA: written out to be read as any PNG.
      ASSERT_EQ(std::string(icon.begin() + image + 1, icon.begin() + image + 4), "PNG");
      // The colour type follows the 8-byte signature, the chunk's length and type, the width, the
      // height and the bit depth: 8 + 8 + 8 + 1 = 25.
      EXPECT_EQ(icon.at(image + 25), 6) << "colour type: RGBA";
      const std::string copy = testing::TempDir() + "square-icon-256.png";
      FILE* out = std::fopen(copy.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(icon.data() + image, 1, length, out);
      std::fclose(out);
      ASSERT_EQ(read_png(copy, shown), "");
      std::remove(copy.c_str());
    } else {
      // A bitmap: B, G, R, alpha, bottom row first, then an empty mask.
      ASSERT_EQ(little_endian(icon, image, 4), 40u);
      EXPECT_EQ(little_endian(icon, image + 4, 4), static_cast<std::uint32_t>(size));
      EXPECT_EQ(little_endian(icon, image + 8, 4), 2u * size) << "colours and mask";
      EXPECT_EQ(little_endian(icon, image + 14, 2), 32u);
      const std::size_t mask_row = (size + 31) / 32 * 4;
      // Four bytes a pixel need no row padding; only the mask has it. For 16 pixels: 40 + 1024 + 4
      // * 16 = 1128.
      ASSERT_EQ(40 + static_cast<std::size_t>(size) * size * 4 + mask_row * size, length);
      shown.width = shown.height = size;
      int transparent = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // Counting rows from the bottom puts the pixels into the list top row first, the order
          // the picture has.
          const std::size_t at =
              image + 40 + (static_cast<std::size_t>(size - 1 - y) * size + x) * 4;
          shown.pixels.push_back(little_endian(icon, at, 3));
          // Anything below 255 counts, so a half-transparent pixel fails as well.
          if (icon.at(at + 3) != 255) ++transparent;
        }
      }
      EXPECT_EQ(transparent, 0) << "pixels not opaque";
    }
    // Both branches fill the same list, and a different number of pixels fails here too.
    EXPECT_EQ(shown.pixels, wanted.pixels);
  }
}

}  // namespace
