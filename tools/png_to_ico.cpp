// png_to_ico IN.png OUT.ico: turns an indexed-colour PNG of at most 256 colours
// into a Windows icon file holding one image of the same size with a 256-colour
// palette (8 bits per pixel), fully opaque.
// png_to_ico --square OUT.ico IN.png...: packs square true-colour PNGs, one per
// size, into one icon file of 32-bit images with alpha, in the order given: the
// 256-pixel one as PNG (as Windows Vista and later read it), the smaller ones as
// bitmaps, which every version reads.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A PNG file open for reading and libpng's state for it, freed when it goes.
// The reader sets its error jump itself, in the function that reads.
struct PngReading {
  explicit PngReading(const char* path) : file(std::fopen(path, "rb"), std::fclose) {
    if (!file) return;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info != nullptr) png_init_io(png, file.get());
  }
  ~PngReading() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;

  std::unique_ptr<FILE, int (*)(FILE*)> file;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

struct Indexed {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // row by row, top down
  std::vector<png_color> palette;
};

std::string read_indexed(const char* path, Indexed& image) {
  PngReading reading(path);
  if (!reading.file) return std::string("cannot open ") + path;
  if (reading.info == nullptr) return "out of memory";
  png_structp png = reading.png;
  png_infop info = reading.info;
  std::string error;
  if (setjmp(png_jmpbuf(png))) return std::string(path) + " is not a readable PNG file";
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
  return error;
}

struct Rgba {
  int size = 0;
  std::vector<std::uint8_t> pixels;  // R, G, B, A, row by row, top down
};

std::string read_square(const char* path, Rgba& image) {
  PngReading reading(path);
  if (!reading.file) return std::string("cannot open ") + path;
  if (reading.info == nullptr) return "out of memory";
  png_structp png = reading.png;
  png_infop info = reading.info;
  if (setjmp(png_jmpbuf(png))) return std::string(path) + " is not a readable PNG file";
  png_read_info(png, info);
  const auto width = static_cast<int>(png_get_image_width(png, info));
  const auto height = static_cast<int>(png_get_image_height(png, info));
  const int type = png_get_color_type(png, info);
  std::string error;
  if ((type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    error = std::string(path) + " is not an 8-bit true-colour PNG without interlacing";
  } else if (width != height || width < 1 || width > 256) {
    error = std::string(path) + ": a square icon is 1 to 256 pixels wide and as high";
  } else {
    if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    image.size = width;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      png_read_row(png, image.pixels.data() + static_cast<std::size_t>(y) * width * 4, nullptr);
    }
  }
  return error;
}

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The image as a PNG file's bytes, RGBA, with no time or text in it.
std::vector<std::uint8_t> png_bytes(const Rgba& image) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.size),
               static_cast<png_uint_32>(image.size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < image.size; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.size * 4);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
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

// 32 bits per pixel: B, G, R and alpha, bottom row first, then the mask that
// the alpha makes unneeded (all zero: nothing cut out), each row padded to 4 bytes.
std::vector<std::uint8_t> bitmap_bytes(const Rgba& image) {
  const auto size = static_cast<std::uint32_t>(image.size);
  const std::uint32_t mask_row = (size + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, size);
  put32(out, size * 2);  // the colours and the mask together
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // no compression
  put32(out, size * size * 4 + mask_row * size);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = image.size - 1; y >= 0; --y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * size * 4;
    for (std::uint32_t x = 0; x < size; ++x) {
      const std::uint8_t* pixel = row + x * 4;
      out.insert(out.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
    }
  }
  out.insert(out.end(), mask_row * size, 0);
  return out;
}

std::vector<std::uint8_t> square_icon_file(const std::vector<Rgba>& images) {
  std::vector<std::vector<std::uint8_t>> encoded;
  for (const Rgba& image : images) {
    encoded.push_back(image.size == 256 ? png_bytes(image) : bitmap_bytes(image));
    if (encoded.back().empty()) return {};
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon, not a cursor
  put16(out, static_cast<unsigned>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    // A width or height of 256 is written as 0.
    out.push_back(static_cast<std::uint8_t>(images[i].size));
    out.push_back(static_cast<std::uint8_t>(images[i].size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, static_cast<std::uint32_t>(encoded[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(encoded[i].size());
  }
  for (const auto& bytes : encoded) out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Written beside `path` and renamed over it: never half an icon.
bool write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
  const std::string temporary = std::string(path) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  const bool written =
      out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (out == nullptr || std::fclose(out) != 0 || !written ||
      std::rename(temporary.c_str(), path) != 0) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "png_to_ico: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--square") {
    std::vector<Rgba> images;
    for (int i = 3; i < argc; ++i) {
      Rgba image;
      const std::string error = read_square(argv[i], image);
      if (!error.empty()) {
        std::fprintf(stderr, "png_to_ico: %s\n", error.c_str());
        return 1;
      }
      images.push_back(std::move(image));
    }
    const std::vector<std::uint8_t> bytes = square_icon_file(images);
    if (bytes.empty()) {
      std::fprintf(stderr, "png_to_ico: out of memory\n");
      return 1;
    }
    return write_file(argv[2], bytes) ? 0 : 1;
  }
  if (argc != 3) {
    std::fprintf(
        stderr, "usage: png_to_ico IN.png OUT.ico\n       png_to_ico --square OUT.ico IN.png...\n");
    return 2;
  }
  Indexed image;
  const std::string error = read_indexed(argv[1], image);
  if (!error.empty()) {
    std::fprintf(stderr, "png_to_ico: %s\n", error.c_str());
    return 1;
  }
  return write_file(argv[2], icon_file(image)) ? 0 : 1;
}
