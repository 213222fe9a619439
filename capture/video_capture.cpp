#include "video_capture.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

std::string write_frames(VideoFile& video, std::uint32_t count,
                         const std::function<const std::uint32_t*(std::uint32_t)>& frame_at,
                         const std::function<void()>& after_each) {
  // Two frames ahead at most, counting the one being made: memory stays the
  // same however long the video, and a frame's buffer (up to 133 MB at 8K)
  // is taken only once there is room for it.
  constexpr std::size_t ahead = 2;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<FramePointer> ready;
  bool stop = false;
  bool out_of_memory = false;

  std::thread maker([&] {
    for (std::uint32_t k = 0; k < count; ++k) {
      {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return stop || ready.size() < ahead; });
        if (stop) break;
      }
      FramePointer frame = video.prepare(frame_at(k));
      const std::lock_guard guard(lock);
      if (!frame) out_of_memory = true;
      if (stop || out_of_memory) {
        changed.notify_all();
        break;
      }
      ready.push_back(std::move(frame));
      changed.notify_all();
    }
  });

  std::string error;
  for (std::uint32_t k = 0; k < count && error.empty(); ++k) {
    FramePointer frame;
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return !ready.empty() || out_of_memory; });
      if (ready.empty()) {
        error = "cannot write " + video.path() + ": " + std::strerror(ENOMEM);
        break;
      }
      frame = std::move(ready.front());
      ready.pop_front();
      changed.notify_all();
    }
    error = video.encode(*frame);
    if (error.empty()) after_each();
  }
  {
    const std::lock_guard guard(lock);
    stop = true;
    changed.notify_all();
  }
  maker.join();
  return error;
}
