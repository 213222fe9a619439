// The Win32 display kit in this process, under wine on an X server: the window
// it opens, where it places the frame when the monitor's scale changes, and
// what it gives back when it closes.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display.h"
#include "frame_placement.h"

namespace {

constexpr char TITLE[] = "Kelpforge v0.01 - Tunnel demo(Tamrick)";

BOOL screen_saver_active() {
  BOOL active = FALSE;
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  return active;
}

class DisplayKit : public ::testing::Test {
 protected:
  void TearDown() override { ptc_close(); }
};

TEST_F(DisplayKit, OpensABorderlessWindowOverTheScreenWithNoIconOrCursorOfItsClass) {
  ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
  HWND window = FindWindowA(nullptr, TITLE);
  ASSERT_NE(window, nullptr);
  RECT area{};
  GetWindowRect(window, &area);
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(area.bottom, GetSystemMetrics(SM_CYSCREEN));
  const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) << std::hex << style;
  // The executable's icon group stands for the program; the class has none.
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICON), 0);
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HICONSM), 0);
  EXPECT_EQ(GetClassLongPtrA(window, GCLP_HCURSOR), 0);
}

// The display and the screen saver are held off by a request of the thread,
// which Windows drops when the thread ends, however it ends; the session's
// screen saver setting is never written.
TEST_F(DisplayKit, HoldsTheDisplayByTheThreadsRequestAndLeavesTheScreenSaverSetting) {
  for (const BOOL before : {TRUE, FALSE}) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, before, nullptr, 0);
    ASSERT_EQ(screen_saver_active(), before);
    ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
    EXPECT_EQ(screen_saver_active(), before);
    // The request in force, read by replacing it, then put back.
    const EXECUTION_STATE held = SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_EQ(held, ES_CONTINUOUS | ES_DISPLAY_REQUIRED) << std::hex << held;
    SetThreadExecutionState(held);
    ptc_close();
    EXPECT_EQ(screen_saver_active(), before) << "was " << before;
    const EXECUTION_STATE after = SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_EQ(after, static_cast<EXECUTION_STATE>(ES_CONTINUOUS)) << std::hex << after;
  }
}

TEST_F(DisplayKit, ClosingTwiceIsHarmlessAndLeavesNoWindow) {
  ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
  ptc_close();
  ptc_close();
  EXPECT_EQ(FindWindowA(nullptr, TITLE), nullptr);
  // And it can be opened again: nothing of the first window is left registered.
  EXPECT_EQ(ptc_open(TITLE, 320, 240), 1);
}

TEST_F(DisplayKit, RefusesAnEmptyFrame) {
  EXPECT_EQ(ptc_open(TITLE, 0, 240), 0);
  EXPECT_EQ(ptc_open(TITLE, 320, -1), 0);
  EXPECT_EQ(FindWindowA(nullptr, TITLE), nullptr);
}

// A frame whose every pixel differs from its neighbours, none of them black.
std::vector<std::uint32_t> distinct_frame(int width, int height) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = (static_cast<std::uint32_t>(i) * 2654435761u >> 8 & 0xffffff) | 0x010101;
  }
  return frame;
}

// What the window shows, read back from its own surface: 0x00RRGGBB, rows from
// the top down.
std::vector<std::uint32_t> window_pixels(HWND window, int width, int height) {
  BITMAPINFO layout{};
  layout.bmiHeader.biSize = sizeof layout.bmiHeader;
  layout.bmiHeader.biWidth = width;
  layout.bmiHeader.biHeight = -height;
  layout.bmiHeader.biPlanes = 1;
  layout.bmiHeader.biBitCount = 32;
  layout.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  HDC device = GetDC(window);
  BitBlt(memory, 0, 0, width, height, device, 0, 0, SRCCOPY);
  ReleaseDC(window, device);
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> shown(pixels, pixels + static_cast<std::size_t>(width) * height);
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
  for (std::uint32_t& pixel : shown) pixel &= 0xffffff;
  return shown;
}

// Pixels of `shown` that are not the frame scaled by `placement`'s whole
// factor at its place, black around it.
long misplaced_pixels(const std::vector<std::uint32_t>& shown, int width, int height,
                      const std::vector<std::uint32_t>& frame, FramePlacement placement) {
  long wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int frame_x = x - placement.left;
      const int frame_y = y - placement.top;
      std::uint32_t expected = 0;
      if (frame_x >= 0 && frame_y >= 0 && frame_x < 320 * placement.factor &&
          frame_y < 240 * placement.factor) {
        expected = frame[static_cast<std::size_t>(frame_y / placement.factor) * 320 +
                         frame_x / placement.factor];
      }
      wrong += shown[static_cast<std::size_t>(y) * width + x] != expected;
    }
  }
  return wrong;
}

// A change of the monitor's scale, by this many per cent of the one before.
struct ScaleChange {
  const char* name;
  int percent;
};

class DisplayKitScale : public ::testing::TestWithParam<ScaleChange> {
 protected:
  void TearDown() override { ptc_close(); }
};

// Windows sends WM_DPICHANGED when the window moves to a monitor of another
// scale or its monitor's scale changes, with a suggested rectangle: the window's
// own, scaled. Wine sends none, so the test sends it, as Windows would for a
// window that lay in part of this monitor at the old scale.
TEST_P(DisplayKitScale, CoversTheMonitorAgainAndPlacesTheFrameInItsWholePixels) {
  ASSERT_EQ(ptc_open(TITLE, 320, 240), 1);
  HWND window = FindWindowA(nullptr, TITLE);
  ASSERT_NE(window, nullptr);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT screen = monitor.rcMonitor;
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;

  SetWindowPos(window, nullptr, 100, 50, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
  const int percent = GetParam().percent;
  RECT suggested{100, 50, 100 + 640 * percent / 100, 50 + 480 * percent / 100};
  const int dpi = 96 * percent / 100;
  SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

  RECT area{};
  GetWindowRect(window, &area);
  EXPECT_EQ(area.left, screen.left);
  EXPECT_EQ(area.top, screen.top);
  EXPECT_EQ(area.right, screen.right);
  EXPECT_EQ(area.bottom, screen.bottom);

  // Frames are shown once the window is active: until then, or at most 10 s.
  const std::vector<std::uint32_t> frame = distinct_frame(320, 240);
  const FramePlacement placement = frame_placement(width, height, 320, 240);
  long wrong = static_cast<long>(width) * height;
  for (const ULONGLONG limit = GetTickCount64() + 10000; wrong != 0 && GetTickCount64() < limit;) {
    ptc_update(frame.data());
    wrong = misplaced_pixels(window_pixels(window, width, height), width, height, frame, placement);
  }
  EXPECT_EQ(wrong, 0) << "pixels not those of the frame scaled " << placement.factor << " times at "
                      << placement.left << ", " << placement.top << " on black";
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayKitScale,
                         ::testing::Values(ScaleChange{"Larger", 150}, ScaleChange{"Smaller", 75}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
