// The demo's frames as a video file, through FFmpeg's libraries: lossless FFV1
// in Matroska, H.264 in MP4, or VP9 in WebM.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "video_format.h"

struct AVFrame;

struct FreeFrame {
  void operator()(AVFrame* frame) const;
};
using FramePointer = std::unique_ptr<AVFrame, FreeFrame>;

class VideoFile {
 public:
  VideoFile();
  ~VideoFile();  // an unfinished file is abandoned
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // "" when the installed libraries have the format's encoder, else a reason.
  static std::string check_encoder(VideoFormat format);

  // Starts `path` under a temporary name beside it, for frames shown on a
  // width x height screen (both even) at `rate`. Returns "" or one line saying
  // what went wrong, naming the file. `threads`, for a benchmark's comparison
  // only: the encoder's thread count instead of the fixed one (0: as many as the
  // encoder takes on this machine), which changes the bytes with the machine.
  std::string open(const std::string& path, VideoFormat format, int width, int height,
                   FrameRate rate, std::optional<int> threads = std::nullopt);

  // A 320 x 240 frame of 0x00RRGGBB pixels placed on the screen as the demo
  // places it, and converted for the encoder; null when out of memory. Safe to
  // call on one thread while another calls encode().
  FramePointer prepare(const std::uint32_t* frame);
  // Appends a prepared frame (the same one may be given more than once).
  // Returns "" or what went wrong.
  std::string encode(const AVFrame& frame);

  // Drains the encoder, completes the file and renames it into place.
  std::string finish();
  // Stops and removes the temporary; nothing is left.
  void abandon();

  // The file being written.
  const std::string& path() const;

  // Frames the encoder has given back and the file holds so far.
  std::uint64_t frames_written() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
