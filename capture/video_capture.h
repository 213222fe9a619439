// The capture tool's frames into a video file, drawn and placed on a second
// thread while the encoder takes the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "video_file.h"

// Writes frames 0 .. count-1 to `video`: `frame_at(k)` gives frame k (320 x 240,
// valid until the next call) and is called on the second thread, in order;
// `after_each` runs on the calling thread after each frame is handed to the
// encoder. Returns "" or what went wrong; the file is not finished here.
std::string write_frames(VideoFile& video, std::uint32_t count,
                         const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                         const std::function<void()>& after_each);
