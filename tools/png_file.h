// PNG files for the tools, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TemporaryFile;

// Writes width x height 0x00RRGGBB pixels as an 8-bit RGB PNG. The file appears
// whole or not at all: it is written under a temporary name in the same folder
// and renamed into place. Returns "" on success, otherwise what went wrong.
std::string write_png(const std::string& path, const std::uint32_t* pixels, int width, int height);

// The same, up to the rename: `temporary` is left holding the whole file, flushed
// to disk, for its commit() to put in place. Safe to call on several threads.
std::string write_png_temporary(const std::string& path, const std::uint32_t* pixels, int width,
                                int height, TemporaryFile& temporary);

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
