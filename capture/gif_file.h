// Animated GIF files of the demo's frames: one global palette made once from the
// texture's colours, every frame coded against it with our own LZW coder, and
// delays in hundredths of a second that keep the frame rate exactly over time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "frame_placement.h"
#include "temporary_file.h"
#include "video_format.h"

// Up to 256 colours for the frames, and the entry that stands for each.
class GifPalette {
 public:
  // From the texture's colours, which are all the frames hold (and black, the
  // border's). They lie on one ramp from black to light blue; where there are
  // more than 256 of them, neighbours on the ramp share an entry, chosen so that
  // the squared error over the texture's texels is the least it can be.
  explicit GifPalette(const Texture& texture);

  // The entry for a colour: exact for the texture's own and black, the nearest
  // for any other.
  std::uint8_t index_of(std::uint32_t colour) const;

  const std::vector<std::uint32_t>& colours() const { return colours_; }

 private:
  std::vector<std::uint32_t> colours_;  // 0x00RRGGBB
  struct Slot {
    std::uint32_t key = 0;  // colour + 1, 0 for an empty slot
    std::uint8_t index = 0;
  };
  static constexpr int SLOTS = 2048;  // a power of two, over twice the colours
  std::array<Slot, SLOTS> slots_{};
};

// The lowest and highest frame rates a GIF can keep: its delays are counted in
// hundredths of a second, browsers play a delay under 2 as 10, and a delay holds
// at most 65535.
inline constexpr double GIF_HIGHEST_RATE = 50;
inline constexpr double GIF_LOWEST_RATE = 0.01;

// One frame coded for the file: the image with its LZW data, and the 320 x 240
// frame it came from, to tell a frame that did not change.
struct GifImage {
  std::vector<std::uint8_t> bytes;  // image descriptor and data, no delay
  std::vector<std::uint32_t> frame;
};

class GifFile {
 public:
  GifFile() = default;
  ~GifFile() { abandon(); }  // an unfinished file is abandoned
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  // Starts `path` under a temporary name beside it: a looping animation of the
  // frames placed on a width x height screen at `rate`, with `palette`, which
  // must outlive the file. Returns "" or one line naming the file.
  std::string open(const std::string& path, int width, int height, FrameRate rate,
                   const GifPalette& palette);

  // Codes a 320 x 240 frame of 0x00RRGGBB pixels placed on the screen; the
  // first frame covers the whole screen, the rest the frame's own rectangle
  // (the border never changes). Safe to call on several threads at once.
  GifImage prepare(const std::uint32_t* frame, bool first) const;

  // Appends the next frame in order; one equal to the frame before it only
  // lengthens that one's delay. Returns "" or what went wrong.
  std::string append(GifImage image);

  // Completes the file and renames it into place.
  std::string finish();
  // Stops and removes the temporary; nothing is left.
  void abandon();

  const std::string& path() const { return path_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint64_t frames_written() const { return frames_; }

  // The delay of frame k in hundredths of a second: the hundredths from its
  // start to the next frame's, both rounded down, so that they add up exactly.
  static int delay_of(std::uint64_t k, FrameRate rate);

 private:
  std::string write(const std::vector<std::uint8_t>& bytes);
  std::string write_held();

  std::string path_;
  TemporaryFile temporary_;
  const GifPalette* palette_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  FramePlacement placement_{};
  FrameRate rate_{};
  std::uint64_t frames_ = 0;  // appended so far
  bool holding_ = false;      // an image waits for its delay to be known
  GifImage held_;
  int held_delay_ = 0;
};

// Writes frames 0 .. count-1 to `gif`: `frame_at(k)` gives frame k (320 x 240,
// valid until the next call) on the calling thread, in order; the frames are
// coded on every core and appended in order, `after_each` running on the
// calling thread after each. Returns "" or what went wrong; the file is not
// finished here.
std::string write_gif_frames(GifFile& gif, std::uint32_t count,
                             const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                             const std::function<void()>& after_each);
