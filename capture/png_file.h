// PNG files for the tools, through libpng.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TemporaryFile;

// Writes width x height 0x00RRGGBB pixels as an 8-bit RGB PNG. The file appears
// whole or not at all: it is written under a temporary name in the same folder
// and renamed into place. Returns "" on success, otherwise what went wrong.
std::string write_png(const std::string& path, const std::uint32_t* pixels, int width, int height);

// The same picture in the fewest bytes it takes losslessly, however long that
// takes: for the icons and the link preview, which a browser downloads.
std::string write_smallest_png(const std::string& path, const std::uint32_t* pixels, int width,
                               int height);

// The same, up to the rename: `temporary` is left holding the whole file, flushed
// to disk, for its commit() to put in place. Safe to call on several threads.
std::string write_png_temporary(const std::string& path, const std::uint32_t* pixels, int width,
                                int height, TemporaryFile& temporary);

// Writes frames 0 .. count-1 as PNG files named `path_of(k)`, each placed on a
// width x height screen as the demo places it: `frame_at(k)` gives frame k
// (320 x 240, valid until the next call) on the calling thread, in order. Each
// is placed, encoded and written whole on every core, and renamed into place in
// frame order, so that a stop leaves frames 0 to k and no gap; `after_each`
// runs on the calling thread after each rename. Returns "" or what went wrong.
std::string write_png_sequence(std::uint32_t count, int width, int height,
                               const std::function<std::string(std::uint32_t)>& path_of,
                               const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                               const std::function<void()>& after_each);

// A 320 x 240 frame placed as the demo places it on a width x height screen:
// scaled up by the largest whole factor that fits, centred, black around it.
std::vector<std::uint32_t> placed_frame(const std::uint32_t* frame, int width, int height);

// The same for an indexed-colour image: one palette index per pixel and up to
// 256 palette entries, each 0x00RRGGBB.
std::string write_indexed_png(const std::string& path, const std::vector<std::uint8_t>& indices,
                              int width, int height, const std::vector<std::uint32_t>& palette);

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// Reads any PNG as 0x00RRGGBB pixels; returns "" or what went wrong.
std::string read_png(const std::string& path, PngImage& image);
