/*
 * Moves pictures between 0x00RRGGBB words in memory and PNG files, using libpng's simplified
 * png_image interface. Both writers first lay out plain bytes in R, G, B order, then hand
 * write_atomically a callback that encodes them into the stream it opens. An error travels as
 * text, with an empty string for success, and finish turns libpng's outcome into that form for
 * writing and reading alike.
 */
#include "png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "temporary_file.h"

namespace {

// Runs write_to(FILE*) on a temporary file beside `path`, then renames it into
// place; on any failure the temporary file is removed and `path` is untouched.
template <typename Write>
std::string write_atomically(const std::string& path, Write write_to) {
  TemporaryFile temporary;
  std::string error = temporary.make(path);
  if (!error.empty()) return "cannot write " + path + ": " + error;
  // Its own descriptor, so that closing the stream leaves the temporary's open.
  const int fd = dup(temporary.descriptor());
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    // When fdopen fails it has not taken over the descriptor, so it is closed here; after success
    // fclose does that.
    if (fd >= 0) close(fd);
  } else {
    error = write_to(file);
    if (error.empty() && std::fflush(file) != 0) error = std::strerror(errno);
    // The stream is closed even after an earlier error, but the first error is the one kept.
    if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  }
  // The commit waits until the stream has closed without error, since buffered bytes may fail to
  // reach the disk as late as that.
  if (error.empty()) error = temporary.commit();
  if (!error.empty()) return "cannot write " + path + ": " + error;
  return "";
}

png_image image_of(int width, int height, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return image;
}

std::string finish(png_image& image, int written) {
  std::string error = written ? "" : image.message;
  // Must come after the message is copied, and runs on success too, to release what libpng holds
  // for the image.
  png_image_free(&image);
  return error;
}

}  // namespace

std::string write_png(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  std::vector<png_byte> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  // The top byte of each word is dropped: 0x00379bff becomes 37, 9b, ff.
  for (int i = 0; i < width * height; ++i) {
    rgb.push_back(static_cast<png_byte>(pixels[i] >> 16));
    rgb.push_back(static_cast<png_byte>(pixels[i] >> 8));
    rgb.push_back(static_cast<png_byte>(pixels[i]));
  }
  return write_atomically(path, [&](FILE* file) {
    png_image image = image_of(width, height, PNG_FORMAT_RGB);
    return finish(image, png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr));
  });
}

std::string write_indexed_png(const std::string& path, const std::vector<std::uint8_t>& indices,
                              int width, int height, const std::vector<std::uint32_t>& palette) {
  std::vector<png_byte> colormap;
  for (std::uint32_t colour : palette) {
    colormap.push_back(static_cast<png_byte>(colour >> 16));
    colormap.push_back(static_cast<png_byte>(colour >> 8));
    colormap.push_back(static_cast<png_byte>(colour));
  }
  return write_atomically(path, [&](FILE* file) {
    png_image image = image_of(width, height, PNG_FORMAT_RGB_COLORMAP);
    image.colormap_entries = static_cast<png_uint_32>(palette.size());
    return finish(image,
                  png_image_write_to_stdio(&image, file, 0, indices.data(), 0, colormap.data()));
  });
}

// `result` changes only once the whole picture is decoded, so a failed read leaves it as it was.
std::string read_png(const std::string& path, PngImage& result) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return finish(image, 0);
  // Set between the two libpng calls: it asks for conversion to RGB, and PNG_IMAGE_SIZE depends on
  // it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  // With no background given, libpng blends transparent pixels onto the buffer, which starts
  // zeroed, so they come out over black.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return finish(image, 0);
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.pixels.resize(static_cast<std::size_t>(result.width) * result.height);
  for (std::size_t i = 0; i < result.pixels.size(); ++i) {
    result.pixels[i] =
        std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  }
  return finish(image, 1);
}
