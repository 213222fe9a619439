// png_to_ico IN.png OUT.ico: turns an indexed-colour PNG of at most 256 colours
// into a Windows icon file holding one image of the same size with a 256-colour
// palette (8 bits per pixel), fully opaque.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Indexed {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // row by row, top down
  std::vector<png_color> palette;
};

std::string read_indexed(const char* path, Indexed& image) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return std::string("cannot open ") + path;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return "out of memory";
  }
  std::string error;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::string(path) + " is not a readable PNG file";
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
      !png_get_PLTE(png, info, &colours, &count)) {
    error = std::string(path) + " is not an 8-bit indexed-colour PNG without interlacing";
  } else if (image.width < 1 || image.width > 256 || image.height < 1 || image.height > 256) {
    error = std::string(path) + ": an icon is 1 to 256 pixels wide and high";
  } else {
    image.palette.assign(colours, colours + count);
    image.indices.resize(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
      png_read_row(png, image.indices.data() + static_cast<std::size_t>(y) * image.width, nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return error;
}

void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::vector<std::uint8_t> icon_file(const Indexed& image) {
  // Rows of the colour bitmap and of the transparency mask are padded to 4 bytes.
  const std::uint32_t colour_row = (static_cast<std::uint32_t>(image.width) + 3) & ~3u;
  const std::uint32_t mask_row = ((static_cast<std::uint32_t>(image.width) + 31) / 32) * 4;
  const std::uint32_t colour_bytes = colour_row * static_cast<std::uint32_t>(image.height);
  const std::uint32_t mask_bytes = mask_row * static_cast<std::uint32_t>(image.height);
  const std::uint32_t image_bytes = 40 + 256 * 4 + colour_bytes + mask_bytes;

  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, 1);  // one image
  // A width, height or colour count of 256 is written as 0.
  out.push_back(static_cast<std::uint8_t>(image.width));
  out.push_back(static_cast<std::uint8_t>(image.height));
  out.push_back(0);  // 256 colours
  out.push_back(0);
  put16(out, 1);  // planes
  put16(out, 8);  // bits per pixel
  put32(out, image_bytes);
  put32(out, 6 + 16);  // where the image starts

  // The image: a bitmap header whose height counts the colour bitmap and the
  // mask together, the palette, then both bitmaps bottom row first.
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(image.width));
  put32(out, static_cast<std::uint32_t>(image.height) * 2);
  put16(out, 1);
  put16(out, 8);
  put32(out, 0);  // no compression
  put32(out, colour_bytes + mask_bytes);
  put32(out, 0);
  put32(out, 0);
  put32(out, 256);  // palette entries
  put32(out, 0);
  for (std::size_t i = 0; i < 256; ++i) {
    const png_color colour = i < image.palette.size() ? image.palette[i] : png_color{0, 0, 0};
    out.push_back(colour.blue);
    out.push_back(colour.green);
    out.push_back(colour.red);
    out.push_back(0);
  }
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t* row = image.indices.data() + static_cast<std::size_t>(y) * image.width;
    out.insert(out.end(), row, row + image.width);
    out.insert(out.end(), colour_row - static_cast<std::uint32_t>(image.width), 0);
  }
  out.insert(out.end(), mask_bytes, 0);  // every pixel opaque
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: png_to_ico IN.png OUT.ico\n");
    return 2;
  }
  Indexed image;
  const std::string error = read_indexed(argv[1], image);
  if (!error.empty()) {
    std::fprintf(stderr, "png_to_ico: %s\n", error.c_str());
    return 1;
  }
  const std::vector<std::uint8_t> bytes = icon_file(image);
  const std::string temporary = std::string(argv[2]) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  const bool written =
      out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out == nullptr || std::fclose(out) != 0 || !written ||
      std::rename(temporary.c_str(), argv[2]) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "png_to_ico: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
