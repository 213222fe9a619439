// A reader of the capture tool's live streams, as a player reads them: each
// format walked from a pipe, and told frame by frame as each is whole. The
// PNG files, the GIF and YUV4MPEG2 are walked here block by block; Matroska,
// WebM and MP4 are read by FFmpeg's demuxers. For the live-stream tests and
// the live-stream benchmark.
#pragma once

#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace live_stream {

// Bytes from the pipe, as they come.
class Pipe {
 public:
  explicit Pipe(int fd) : fd_(fd) {}
  // Exactly `size` bytes into `out` (nullptr: skipped); false at the end.
  bool take(std::size_t size, std::uint8_t* out = nullptr) {
    std::uint8_t scratch[65536];
    while (size > 0) {
      std::uint8_t* into = out != nullptr ? out : scratch;
      const std::size_t want = out != nullptr ? size : std::min(size, sizeof scratch);
      const ssize_t got = read(fd_, into, want);
      if (got <= 0) return false;
      size -= static_cast<std::size_t>(got);
      if (out != nullptr) out += got;
    }
    return true;
  }
  int byte() {
    std::uint8_t b = 0;
    return take(1, &b) ? b : -1;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Calls `frame()` as each frame is whole; false when the stream ends early.
using FrameSeen = std::function<bool()>;

// PNG files one after another: each ends with its IEND chunk.
inline void read_png(Pipe& in, const FrameSeen& frame) {
  for (;;) {
    if (!in.take(8)) return;  // the signature
    for (;;) {
      std::uint8_t header[8];
      if (!in.take(8, header)) return;
      const std::size_t length =
          std::size_t{header[0]} << 24 | header[1] << 16 | header[2] << 8 | header[3];
      if (!in.take(length + 4)) return;
      if (std::memcmp(header + 4, "IEND", 4) == 0) break;
    }
    if (!frame()) return;
  }
}

// A GIF: the screen and its table, then extensions and images, each image
// whole at the end of its data's sub-blocks.
inline void read_gif(Pipe& in, const FrameSeen& frame) {
  std::uint8_t screen[13];
  if (!in.take(13, screen)) return;
  if (screen[10] & 0x80 && !in.take(3u << ((screen[10] & 7) + 1))) return;
  auto sub_blocks = [&] {
    for (int size; (size = in.byte()) > 0;) {
      if (!in.take(static_cast<std::size_t>(size))) return false;
    }
    return true;
  };
  for (;;) {
    const int kind = in.byte();
    if (kind == 0x21) {
      if (in.byte() < 0 || !sub_blocks()) return;
    } else if (kind == 0x2c) {
      std::uint8_t descriptor[9];
      if (!in.take(9, descriptor)) return;
      if (descriptor[8] & 0x80 && !in.take(3u << ((descriptor[8] & 7) + 1))) return;
      if (in.byte() < 0 || !sub_blocks() || !frame()) return;
    } else {
      return;
    }
  }
}

// YUV4MPEG2 4:4:4: a header line, then FRAME lines each with three planes.
inline void read_y4m(Pipe& in, const FrameSeen& frame, int width, int height) {
  for (int c; (c = in.byte()) != '\n';) {
    if (c < 0) return;
  }
  const std::size_t planes = static_cast<std::size_t>(width) * height * 3;
  for (;;) {
    for (int c; (c = in.byte()) != '\n';) {
      if (c < 0) return;
    }
    if (!in.take(planes) || !frame()) return;
  }
}

inline int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  const ssize_t got =
      read(static_cast<Pipe*>(opaque)->fd(), buffer, static_cast<std::size_t>(size));
  return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

// Matroska, WebM or MP4 through FFmpeg's demuxer of that name: each packet
// read is a frame whole.
inline void read_demuxed(Pipe& in, const FrameSeen& frame, const char* demuxer) {
  AVFormatContext* input = avformat_alloc_context();
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
  input->pb = avio_alloc_context(buffer, 4096, 0, &in, read_packet, nullptr, nullptr);
  input->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&input, nullptr, av_find_input_format(demuxer), nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
      av_packet_unref(packet);
      if (!frame()) break;
    }
    av_packet_free(&packet);
  }
  AVIOContext* pb = input->pb;
  avformat_close_input(&input);
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

// The frames of `format` (png, gif, mkv, webm, mp4 or y4m; y4m of a
// width x height screen) from `fd`, `frame()` called as each is whole, until
// it returns false or the stream ends.
inline void read_frames(int fd, const std::string& format, const FrameSeen& frame, int width,
                        int height) {
  Pipe in(fd);
  if (format == "png") {
    read_png(in, frame);
  } else if (format == "gif") {
    read_gif(in, frame);
  } else if (format == "y4m") {
    read_y4m(in, frame, width, height);
  } else {
    read_demuxed(in, frame, format == "mp4" ? "mov" : "matroska");
  }
}

}  // namespace live_stream
