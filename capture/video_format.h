// The video files the capture tool writes, named by their extension; this much
// is known even to a build without FFmpeg's libraries.
#pragma once

#include <cctype>
#include <optional>
#include <string>

enum class VideoFormat { mkv, mp4, webm, y4m };

// Frames per second as a fraction: 29.97 is 2997 / 100.
struct FrameRate {
  int numerator;
  int denominator;
};

// The video format a file name's extension (.mkv, .mp4, .webm, .y4m, in any case)
// asks for, if any.
inline std::optional<VideoFormat> video_format_of(const std::string& path) {
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "mkv") return VideoFormat::mkv;
  if (extension == "mp4") return VideoFormat::mp4;
  if (extension == "webm") return VideoFormat::webm;
  if (extension == "y4m") return VideoFormat::y4m;
  return std::nullopt;
}
