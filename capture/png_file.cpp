/*
 * Encodes 0x00RRGGBB pixels and palette indices as PNG through libpng, and decodes PNG files back
 * to such pixels. Every writer hands a callback to write_temporary, which runs it on a stdio
 * stream over a TemporaryFile; a separate commit then puts the file in place, at once in
 * write_atomically, or in frame order in write_png_sequence. Errors travel as strings, empty for
 * success. The libpng error handler fills the string that encode_rgb returns, and the first
 * failure on a path is the one reported.
 */
#include "png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_placement.h"
#include "ordered_work.h"
#include "temporary_file.h"

namespace {

// Runs write_to(FILE*) on a temporary file beside `path`, flushed to disk and
// closed; on any failure the temporary file is removed and `path` is untouched.
template <typename Write>
std::string write_temporary(const std::string& path, TemporaryFile& temporary, Write write_to) {
  // A stream takes each file whole, one after another.
  std::string error = temporary.make(path, /*spool=*/true);
  if (!error.empty()) return "cannot write " + path + ": " + error;
  // Its own descriptor, so that closing the stream leaves the temporary's open.
  const int fd = dup(temporary.descriptor());
  // A failed dup skips fdopen, so errno still tells of the dup.
  FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (file == nullptr) {
    // Taken before close, which may change errno.
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
  } else {
    error = write_to(file);
    // Bytes still in the stream's buffer can fail to reach a full disk only here or at fclose, so
    // both are checked; an earlier error is kept, being nearer the cause.
    if (error.empty() && std::fflush(file) != 0) error = std::strerror(errno);
    if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  }
  // The stream must be closed first: fsync sees only what stdio has already handed to the
  // descriptor.
  if (error.empty()) error = temporary.flush();
  if (!error.empty()) {
    temporary.discard();
    return "cannot write " + path + ": " + error;
  }
  return "";
}

// write_temporary followed by the commit. If the write fails, the commit is never reached, so the
// file at `path` keeps its old content.
template <typename Write>
std::string write_atomically(const std::string& path, Write write_to) {
  TemporaryFile temporary;
  std::string error = write_temporary(path, temporary, write_to);
  if (!error.empty()) return error;
  error = temporary.commit();
  return error.empty() ? "" : "cannot write " + path + ": " + error;
}

png_image image_of(int width, int height, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return image;
}

// Turns the result of a libpng simplified call into this file's error string. The message lies
// inside `image`, so it is copied before the image is freed.
std::string finish(png_image& image, int written) {
  std::string error = written ? "" : image.message;
  png_image_free(&image);
  return error;
}

// libpng reports its errors by longjmp; the message is kept for the caller.
extern "C" void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  // Returning from an error handler is not allowed by libpng. The jump lands at the setjmp in
  // encode_rgb, and this frame holds nothing with a destructor for it to skip.
  png_longjmp(png, 1);
}
extern "C" void on_png_warning(png_structp, png_const_charp) {}

// An RGB PNG through libpng's full interface, for its compression settings.
// Measured over the demo's frames (docs/performance.md): zlib's level 4 with a
// choice of the Sub and Up filters per row makes files no larger than the
// default level 6 with all five filters tried, in a third of the time.
constexpr int FRAME_LEVEL = 4;
constexpr int FRAME_FILTERS = PNG_FILTER_SUB | PNG_FILTER_UP;
// Writes the picture to `file` and leaves the stream open for the caller to flush, measure or
// close. `pixels` holds width * height values with no padding between rows.
std::string encode_rgb(FILE* file, const std::uint32_t* pixels, int width, int height,
                       int level = FRAME_LEVEL, int filters = FRAME_FILTERS) {
  std::string error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) return std::strerror(ENOMEM);
  png_infop info = png_create_info_struct(png);
  // Three bytes a pixel, reused for every row. It is made before setjmp so that a jump back from
  // libpng does not pass over its destructor and leak it.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (info == nullptr) {
    error = std::strerror(ENOMEM);
  } else if (setjmp(png_jmpbuf(png)) == 0) {
    // From here a libpng error comes back to the setjmp with a nonzero value, skips this branch
    // and goes on to the cleanup with `error` already filled.
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* source = pixels + static_cast<std::ptrdiff_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        // The top byte is dropped: 0x00123456 becomes the bytes 0x12, 0x34, 0x56.
        row[3 * x] = static_cast<png_byte>(source[x] >> 16);
        row[3 * x + 1] = static_cast<png_byte>(source[x] >> 8);
        row[3 * x + 2] = static_cast<png_byte>(source[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  }
  // Reached after success, after an error jump and when `info` could not be made; libpng accepts a
  // null info here.
  png_destroy_write_struct(&png, &info);
  return error;
}

}  // namespace

std::string write_png(const std::string& path, const std::uint32_t* pixels, int width, int height) {
  return write_atomically(path,
                          [&](FILE* file) { return encode_rgb(file, pixels, width, height); });
}

// Each filter alone, then libpng's choice per row, at zlib's level 9: the
// smallest wins. On the icons and the link preview that is 3 to 12 % fewer bytes
// than the frames' settings, the pixels the same (docs/performance.md).
std::string write_smallest_png(const std::string& path, const std::uint32_t* pixels, int width,
                               int height) {
  int best_filters = PNG_ALL_FILTERS;
  // Negative until the first trial has been measured.
  long best_size = -1;
  for (const int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                            PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
    // Each trial goes to an unnamed file that vanishes when closed, so `path` is touched only by
    // the final encoding, a seventh one with the winning filters.
    FILE* file = std::tmpfile();
    if (file == nullptr) return std::strerror(errno);
    const std::string error = encode_rgb(file, pixels, width, height, 9, filters);
    const long size = std::ftell(file);
    std::fclose(file);
    if (!error.empty()) return error;
    // Strictly smaller, so on a tie the earlier filter in the list stays.
    if (best_size < 0 || size < best_size) {
      best_size = size;
      best_filters = filters;
    }
  }
  return write_atomically(
      path, [&](FILE* file) { return encode_rgb(file, pixels, width, height, 9, best_filters); });
}

std::string write_png_temporary(const std::string& path, const std::uint32_t* pixels, int width,
                                int height, TemporaryFile& temporary) {
  return write_temporary(path, temporary,
                         [&](FILE* file) { return encode_rgb(file, pixels, width, height); });
}
// On a 1920 x 1080 screen the factor is 4, the lesser of 1920 / 320 = 6 and 1080 / 240 = 4 rounded
// down: a 1280 x 960 picture with 320 columns free at each side and 60 rows above and below. The
// screen starts as zeros, which is the black around it.
std::vector<std::uint32_t> placed_frame(const std::uint32_t* frame, int width, int height) {
  constexpr int frame_width = 320, frame_height = 240;
  const FramePlacement place = frame_placement(width, height, frame_width, frame_height);
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(width) * height);
  paint_placed_frame(
      frame, frame_width, frame_height,
      {place.left, place.top, frame_width * place.factor, frame_height * place.factor},
      screen.data(), width, height, width);
  return screen;
}

std::string write_png_sequence(std::uint32_t count, int width, int height,
                               const std::function<std::string(std::uint32_t)>& path_of,
                               const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                               const std::function<void()>& after_each) {
  // What a worker hands back for one frame. The temporary is held by pointer because a
  // TemporaryFile can be neither copied nor moved, while results are moved between threads.
  struct Written {
    std::unique_ptr<TemporaryFile> file;
    std::string error;
  };
  // An 8K screen takes 7680 * 4320 * 4 = 132,710,400 bytes, so a gigabyte allows 8 workers at
  // most; at 1920 x 1080 it would allow 129, and the number of cores decides.
  return ordered_work<std::vector<std::uint32_t>, Written>(
      // The screen's pixels, and their bytes as a row at a time.
      count, worker_count(static_cast<std::size_t>(width) * height * 4),
      [&](std::uint32_t k) {
        // Copied because the pointer is good only until the next frame_at, which may come before a
        // worker has read this frame.
        const std::uint32_t* frame = frame_at(k);
        return std::vector<std::uint32_t>(frame, frame + 320 * 240);
      },
      [&](std::uint32_t k, std::vector<std::uint32_t>& frame) {
        Written written{std::make_unique<TemporaryFile>(), ""};
        const std::vector<std::uint32_t> screen = placed_frame(frame.data(), width, height);
        // `path_of` is called here on the worker threads, several at once, and again on the
        // calling thread for a failed commit, so it must bear concurrent calls.
        written.error =
            write_png_temporary(path_of(k), screen.data(), width, height, *written.file);
        return written;
      },
      [&](std::uint32_t k, Written& written) {
        // A worker's failure is told only in its frame's turn, after all earlier frames are in
        // place. Returning it ends ordered_work, and the temporaries of later frames are removed
        // as their results are destroyed.
        if (!written.error.empty()) return written.error;
        if (std::string error = written.file->commit(); !error.empty()) {
          return "cannot write " + path_of(k) + ": " + error;
        }
        after_each();
        return std::string();
      });
}

// `indices` needs width * height entries, each below palette.size(), since libpng is given bare
// pointers without their lengths.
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
    // The first 0 says no conversion to 8 bits is wanted, the second that rows follow each other
    // without padding.
    return finish(image,
                  png_image_write_to_stdio(&image, file, 0, indices.data(), 0, colormap.data()));
  });
}

// `result` is changed only once the whole picture has been decoded, so a failed read leaves it as
// it was.
std::string read_png(const std::string& path, PngImage& result) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return finish(image, 0);
  image.format = PNG_FORMAT_RGB;
  // The size follows from the format, so the format is set first: three bytes a pixel, whatever
  // the file holds. With no background given below, libpng blends transparent pixels onto what the
  // buffer contains, here zeros, so they come out over black.
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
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
