// The display kit on the Windows API: a borderless window over the whole primary
// screen, frames drawn with GDI, no mode switch.
#define WIN32_LEAN_AND_MEAN
#include "../display.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "../frame_placement.h"

namespace {

constexpr char WINDOW_CLASS[] = "KelpforgeTunnel";

struct Display {
  HWND window = nullptr;
  HDC device = nullptr;
  bool class_registered = false;
  bool display_held = false;
  bool active = false;  // false until the window is first activated
  int width = 0;
  int height = 0;
  FramePlacement placement{1, 0, 0};
  // The frame scaled up by whole factors, made once at open: GDI's own
  // stretching is free to filter or to round the pixel edges differently. From
  // the C runtime's heap rather than a std::vector, whose exceptions would link
  // in most of the C++ runtime.
  std::uint32_t* scaled = nullptr;
  BITMAPINFO layout{};
};

Display display;

bool cover_monitor(HMONITOR monitor);

[[noreturn]] void close_and_exit() {
  ptc_close();
  std::exit(0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATEAPP:
      display.active = wparam != FALSE;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) close_and_exit();
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale, or this one's scale changed. The
      // suggested rectangle is the window's size scaled by the change of
      // scale, which would leave a full-screen window larger or smaller than
      // the monitor: it only tells which monitor the window is on now, whose
      // device pixels it covers again.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      cover_monitor(suggested != nullptr ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                         : MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
      return 0;
    }
    case WM_DISPLAYCHANGE:
      // Its resolution changed: the same monitor, other pixels.
      cover_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
      return 0;
    case WM_CLOSE:
      close_and_exit();
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool register_class() {
  WNDCLASSA window_class{};
  window_class.style = CS_OWNDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  // No icon and no cursor of the class's own: the executable's icon group
  // stands for the program, and the cursor stays hidden over the window.
  window_class.hIcon = nullptr;
  window_class.hCursor = nullptr;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = WINDOW_CLASS;
  display.class_registered = RegisterClassA(&window_class) != 0;
  return display.class_registered;
}

// False when there is no memory for the scaled frame; the placement before
// stays then.
bool place_frame(int screen_width, int screen_height) {
  const FramePlacement placement =
      frame_placement(screen_width, screen_height, display.width, display.height);
  const int factor = placement.factor;
  auto* scaled =
      static_cast<std::uint32_t*>(std::calloc(static_cast<std::size_t>(display.width) * factor *
                                                  static_cast<std::size_t>(display.height) * factor,
                                              sizeof(std::uint32_t)));
  if (scaled == nullptr) return false;
  std::free(display.scaled);
  display.scaled = scaled;
  display.placement = placement;
  BITMAPINFOHEADER& header = display.layout.bmiHeader;
  header.biSize = sizeof header;
  header.biWidth = display.width * factor;
  header.biHeight = -display.height * factor;  // negative: rows from the top down
  header.biPlanes = 1;
  header.biBitCount = 32;  // bytes B, G, R, unused: a 0x00RRGGBB word as it lies in memory
  header.biCompression = BI_RGB;
  return true;
}

// The window over the whole of `monitor`, in its device pixels, and the frame
// placed on it by the whole factor that monitor takes. False, with the window
// as it was, when the monitor is gone or there is no memory for the frame.
bool cover_monitor(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(monitor, &info)) return false;
  const RECT& area = info.rcMonitor;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (!place_frame(width, height)) return false;
  SetWindowPos(display.window, nullptr, area.left, area.top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Black over all of it again: the frames drawn before lay elsewhere.
  InvalidateRect(display.window, nullptr, TRUE);
  return true;
}

void scale_frame(const std::uint32_t* pixels) {
  const int factor = display.placement.factor;
  const std::size_t scaled_width = static_cast<std::size_t>(display.width) * factor;
  std::uint32_t* row = display.scaled;
  for (int y = 0; y < display.height; ++y) {
    const std::uint32_t* source = pixels + static_cast<std::size_t>(y) * display.width;
    if (factor == 1) {
      std::memcpy(row, source, scaled_width * 4);
    } else {
      std::uint32_t* out = row;
      for (int x = 0; x < display.width; ++x) {
        for (int i = 0; i < factor; ++i) *out++ = source[x];
      }
    }
    for (int i = 1; i < factor; ++i) std::memcpy(row + i * scaled_width, row, scaled_width * 4);
    row += scaled_width * factor;
  }
}

}  // namespace

std::int32_t ptc_open(const char* title, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  display.width = width;
  display.height = height;
  // Whole pixels of the screen itself come from the executable's manifest (per
  // monitor from Windows 8.1, the system's scale on 7 and 8): without it the
  // window would be drawn at 96 dots per inch and stretched on a scaled monitor.
  if (!register_class()) {
    ptc_close();
    return 0;
  }
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  display.window =
      CreateWindowExA(WS_EX_APPWINDOW, WINDOW_CLASS, title, WS_POPUP, 0, 0, screen_width,
                      screen_height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (display.window == nullptr) {
    ptc_close();
    return 0;
  }
  display.device = GetDC(display.window);
  if (display.device == nullptr) {
    ptc_close();
    return 0;
  }
  if (!cover_monitor(MonitorFromWindow(display.window, MONITOR_DEFAULTTOPRIMARY))) {
    ptc_close();
    return 0;
  }
  // The display and the screen saver are held off by a request of this thread,
  // not by the session's screen saver setting: Windows drops the request with
  // the thread however the process ends (End task, a crash), whereas a setting
  // changed here would stay changed, with the session's lock, after a kill.
  display.display_held = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) != 0;
  ShowWindow(display.window, SW_SHOW);
  SetForegroundWindow(display.window);
  UpdateWindow(display.window);
  return 1;
}

std::int32_t ptc_update(const void* pixels) {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (!display.active) {
    Sleep(1);
    return 1;
  }
  scale_frame(static_cast<const std::uint32_t*>(pixels));
  const int scaled_width = display.width * display.placement.factor;
  const int scaled_height = display.height * display.placement.factor;
  const int lines = SetDIBitsToDevice(display.device, display.placement.left, display.placement.top,
                                      scaled_width, scaled_height, 0, 0, 0, scaled_height,
                                      display.scaled, &display.layout, DIB_RGB_COLORS);
  if (lines == 0) return 0;
  GdiFlush();
  SwitchToThread();
  return 1;
}

void ptc_close() {
  if (display.display_held) SetThreadExecutionState(ES_CONTINUOUS);
  if (display.device != nullptr) ReleaseDC(display.window, display.device);
  if (display.window != nullptr) DestroyWindow(display.window);
  if (display.class_registered) UnregisterClassA(WINDOW_CLASS, GetModuleHandleA(nullptr));
  std::free(display.scaled);
  display = Display{};
}
