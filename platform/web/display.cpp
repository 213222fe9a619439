// The display kit in a browser page: a 2-D canvas that the frame is put into,
// scaled by CSS without smoothing. The page's JavaScript half is
// display_library.js; this half owns the frame's pixels in the page's layout.
#include "../display.h"

#include <emscripten/emscripten.h>

#include <cstddef>

extern "C" {
// See display_library.js: what each returns and when it may be called.
std::int32_t kelpforge_page_open(const char* title, std::int32_t width, std::int32_t height,
                                 std::uint32_t* rgba);
std::int32_t kelpforge_page_take_escape();
std::int32_t kelpforge_page_visible();
void kelpforge_page_present();
void kelpforge_page_close();
}

namespace {
// The canvas takes bytes R, G, B, A in that order: as a little-endian word,
// 0xAABBGGRR, the frame's red and blue swapped and the top byte opaque.
// 320 x 240 is the only size the demo asks for; larger ones are refused.
constexpr std::size_t MAX_PIXELS = 320 * 240;
std::uint32_t rgba_frame[MAX_PIXELS];
std::size_t frame_pixels = 0;
bool open = false;
}  // namespace

std::int32_t ptc_open(const char* title, std::int32_t width, std::int32_t height) {
  if (open || width <= 0 || height <= 0 ||
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > MAX_PIXELS) {
    return 0;
  }
  if (!kelpforge_page_open(title, width, height, rgba_frame)) return 0;
  frame_pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  open = true;
  return 1;
}

std::int32_t ptc_update(const void* pixels) {
  if (!open) return 0;
  if (kelpforge_page_take_escape()) {
    ptc_close();
    // The browser's loop is the frame loop: once it is cancelled no turn runs
    // again, and unwinding leaves the page alive to say that the demo has ended.
    emscripten_cancel_main_loop();
    emscripten_exit_with_live_runtime();
  }
  // A hidden page gets no animation frames at all; a turn that still comes
  // (the page hidden between two frames) shows nothing.
  if (!kelpforge_page_visible()) return 1;
  const auto* frame = static_cast<const std::uint32_t*>(pixels);
  for (std::size_t i = 0; i < frame_pixels; ++i) {
    const std::uint32_t p = frame[i];
    rgba_frame[i] = 0xff000000u | (p & 0xffu) << 16 | (p & 0xff00u) | (p >> 16 & 0xffu);
  }
  kelpforge_page_present();
  return 1;
}

void ptc_close() {
  if (!open) return;
  open = false;
  kelpforge_page_close();
}
