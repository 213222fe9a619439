// The screen saver's window: the frame scaled by GDI where a whole factor
// places it (each monitor), or painted into a DIB section the size of the
// window and copied where it is shrunk (the preview). Only the frame's part is
// drawn each frame; the black around it, from the DIB section, is painted once.
#define WIN32_LEAN_AND_MEAN
#include "saver_window.h"

#include <windows.h>

#include <cstdlib>

#include "../frame_placement.h"

namespace {

// windows.h's FrameRect function hides the type's plain name.
using PlacedFrame = struct FrameRect;

constexpr char WINDOW_CLASS[] = "KelpforgeTunnelSaver";
constexpr char NAME[] = "Kelpforge Tunnel";
constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 240;
// How far the pointer may wander, in pixels either way, before it counts as the
// user's: a table knocked or a mouse's jitter should not end the saver.
constexpr int POINTER_SLACK = 4;
// How long the pointer must stay away before that counts. Wine, just after a
// full-screen window appears, now and then reports one position far from where
// the pointer is, and has it right again within 100 ms; a user's move stays.
constexpr ULONGLONG POINTER_AWAY_MS = 150;

struct Saver {
  HWND window = nullptr;
  HWND parent = nullptr;  // the preview's host; null full screen
  bool class_registered = false;
  bool cursor_hidden = false;
  bool was_active = false;
  bool ended = false;
  POINT pointer_at_start{};
  ULONGLONG pointer_away_since = 0;  // 0: within the slack when last seen
  HANDLE timer = nullptr;
  // The window's picture: a top-down 32-bit DIB section selected into `memory`.
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous_bitmap = nullptr;
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Where the frame goes, in the window's coordinates: one per monitor full
  // screen. A fixed count keeps the C++ library's containers, and the exception
  // machinery they pull in, out of a program that must stay small; a monitor
  // past the last one stays black.
  static constexpr int MOST_FRAMES = 16;
  PlacedFrame frames[MOST_FRAMES];
  int frame_count = 0;
  // The frame shown last, shown again when the window is repainted.
  const std::uint32_t* last_frame = nullptr;
};

Saver saver;

// Whether the pointer has been away from where it started, more than the slack,
// for long enough; looked at on every mouse message and every frame.
bool pointer_moved_away() {
  POINT now{};
  if (!GetCursorPos(&now)) return false;
  const bool away = std::abs(now.x - saver.pointer_at_start.x) > POINTER_SLACK ||
                    std::abs(now.y - saver.pointer_at_start.y) > POINTER_SLACK;
  if (!away) {
    saver.pointer_away_since = 0;
    return false;
  }
  const ULONGLONG time = GetTickCount64();
  if (saver.pointer_away_since == 0) saver.pointer_away_since = time;
  return time - saver.pointer_away_since >= POINTER_AWAY_MS;
}

void add_frame(const PlacedFrame& placed) {
  if (saver.frame_count < Saver::MOST_FRAMES) saver.frames[saver.frame_count++] = placed;
}

void release_picture() {
  if (saver.memory != nullptr) {
    SelectObject(saver.memory, saver.previous_bitmap);
    DeleteDC(saver.memory);
  }
  if (saver.bitmap != nullptr) DeleteObject(saver.bitmap);
  saver.memory = nullptr;
  saver.bitmap = nullptr;
  saver.pixels = nullptr;
  saver.width = 0;
  saver.height = 0;
}

// A black picture of the window's size; false if GDI gives none, and then no
// frame is shown until the next size.
bool make_picture(int width, int height) {
  release_picture();
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO layout{};
  BITMAPINFOHEADER& header = layout.bmiHeader;
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = -height;  // negative: rows from the top down, as the frame's
  header.biPlanes = 1;
  header.biBitCount = 32;  // bytes B, G, R, unused: a 0x00RRGGBB word as it lies in memory
  header.biCompression = BI_RGB;
  void* bits = nullptr;
  saver.bitmap = CreateDIBSection(nullptr, &layout, DIB_RGB_COLORS, &bits, nullptr, 0);
  saver.memory = CreateCompatibleDC(nullptr);
  if (saver.bitmap == nullptr || saver.memory == nullptr || bits == nullptr) {
    release_picture();
    return false;
  }
  saver.previous_bitmap = SelectObject(saver.memory, saver.bitmap);
  saver.pixels = static_cast<std::uint32_t*>(bits);  // a new DIB section is all zero: black
  saver.width = width;
  saver.height = height;
  // Frames copy only their own rectangle: the black around a new placement, over
  // what the old one left, is painted once, here.
  if (saver.window != nullptr) InvalidateRect(saver.window, nullptr, FALSE);
  return true;
}

BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT area, LPARAM origin_pointer) {
  const POINT& origin = *reinterpret_cast<const POINT*>(origin_pointer);
  const int width = area->right - area->left;
  const int height = area->bottom - area->top;
  PlacedFrame placed = fitted_frame_rect(width, height, FRAME_WIDTH, FRAME_HEIGHT);
  placed.left += area->left - origin.x;
  placed.top += area->top - origin.y;
  // A monitor reaching past the window (the system changed its layout meanwhile)
  // waits for the next WM_DISPLAYCHANGE rather than be painted out of bounds.
  if (placed.left >= 0 && placed.top >= 0 && placed.left + placed.width <= saver.width &&
      placed.top + placed.height <= saver.height) {
    add_frame(placed);
  }
  return TRUE;
}

RECT virtual_screen() {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
          top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// The window over the whole virtual screen, and the frame's place on each monitor.
void cover_virtual_screen() {
  const RECT screen = virtual_screen();
  const POINT origin{screen.left, screen.top};
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  SetWindowPos(saver.window, HWND_TOPMOST, origin.x, origin.y, width, height, SWP_NOACTIVATE);
  saver.frame_count = 0;
  if (!make_picture(width, height)) return;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&origin));
}

// The preview's picture for the window's client size, the frame fitted in it.
void fit_preview(int width, int height) {
  saver.frame_count = 0;
  const bool same_size = width == saver.width && height == saver.height && saver.pixels != nullptr;
  if (!same_size && !make_picture(width, height)) return;
  add_frame(fitted_frame_rect(width, height, FRAME_WIDTH, FRAME_HEIGHT));
}

// A placement by a whole factor (every monitor, as a rule): GDI scales the
// frame itself, each frame pixel to a square of the factor's side. Its nearest
// sampling is exact there; only fractions would round differently.
bool whole_factor(const PlacedFrame& placed) {
  return placed.width % FRAME_WIDTH == 0 && placed.height % FRAME_HEIGHT == 0 &&
         placed.width / FRAME_WIDTH == placed.height / FRAME_HEIGHT;
}

void show_frame(HDC device, const std::uint32_t* frame) {
  BITMAPINFO layout{};
  BITMAPINFOHEADER& header = layout.bmiHeader;
  header.biSize = sizeof header;
  header.biWidth = FRAME_WIDTH;
  header.biHeight = -FRAME_HEIGHT;  // rows from the top down
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  // Never HALFTONE: that one blends neighbours.
  SetStretchBltMode(device, COLORONCOLOR);
  // GDI may still be reading the picture from the last copy.
  GdiFlush();
  for (int i = 0; i < saver.frame_count; ++i) {
    const PlacedFrame& placed = saver.frames[i];
    if (whole_factor(placed)) {
      StretchDIBits(device, placed.left, placed.top, placed.width, placed.height, 0, 0, FRAME_WIDTH,
                    FRAME_HEIGHT, frame, &layout, DIB_RGB_COLORS, SRCCOPY);
      continue;
    }
    // Shrunk (the preview): painted here, nearest pixel, and copied.
    std::uint32_t* corner =
        saver.pixels + static_cast<std::ptrdiff_t>(placed.top) * saver.width + placed.left;
    paint_placed_frame(frame, FRAME_WIDTH, FRAME_HEIGHT, {0, 0, placed.width, placed.height},
                       corner, placed.width, placed.height, saver.width);
    BitBlt(device, placed.left, placed.top, placed.width, placed.height, saver.memory, placed.left,
           placed.top, SRCCOPY);
  }
  GdiFlush();
}

void end_saver() {
  saver.ended = true;
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool full_screen = saver.parent == nullptr;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC device = BeginPaint(window, &paint);
      if (saver.memory != nullptr) {
        BitBlt(device, 0, 0, saver.width, saver.height, saver.memory, 0, 0, SRCCOPY);
        if (saver.last_frame != nullptr) show_frame(device, saver.last_frame);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return TRUE;  // the picture covers all of it, black where the frame is not
    case WM_SIZE:
      if (!full_screen) fit_preview(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_DISPLAYCHANGE:
      if (full_screen) cover_virtual_screen();
      return 0;
    case WM_DPICHANGED:
      // A monitor's scale changed. The suggested rectangle, the window scaled
      // by that change, would no longer match the monitors: the window covers
      // them again, in device pixels, and each monitor's frame is placed anew.
      if (full_screen) {
        cover_virtual_screen();
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (full_screen) {
        SetCursor(nullptr);
        return TRUE;
      }
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      return TRUE;
    case WM_ACTIVATEAPP:
      if (full_screen) {
        if (wparam != FALSE) {
          saver.was_active = true;
        } else if (saver.was_active) {
          end_saver();
        }
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      if (full_screen) end_saver();
      return message == WM_XBUTTONDOWN ? TRUE : 0;
    case WM_MOUSEMOVE:
      // Windows sends one when the window appears under the pointer: only a
      // real move away from the start counts.
      if (full_screen && pointer_moved_away()) end_saver();
      return 0;
    case WM_SYSCOMMAND:
      // No other saver, and no monitor power-saving, over this one.
      if (full_screen &&
          ((wparam & 0xfff0) == SC_SCREENSAVE || (wparam & 0xfff0) == SC_MONITORPOWER)) {
        return 0;
      }
      break;
    case WM_CLOSE:
      end_saver();
      return 0;
    case WM_DESTROY:
      end_saver();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool register_class() {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hIcon = LoadIconA(window_class.hInstance, MAKEINTRESOURCEA(100));
  window_class.hCursor = nullptr;  // chosen in WM_SETCURSOR: none full screen
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = WINDOW_CLASS;
  saver.class_registered = RegisterClassA(&window_class) != 0;
  return saver.class_registered;
}

// Common to both modes: the class, the timer. Pixels of the screen itself
// come from the executable's manifest (per monitor from Windows 8.1, the
// system's scale on 7 and 8): without it the window would be drawn at 96 dots
// per inch and stretched on a scaled monitor.
bool prepare() {
  if (!register_class()) return false;
  // A high-resolution timer where the system has one (Windows 10 1803 and
  // later); elsewhere a plain one, whose waits round to the system's tick.
  constexpr DWORD HIGH_RESOLUTION = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
  saver.timer = CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (saver.timer == nullptr) saver.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
  return true;
}

}  // namespace

bool open_full_screen_saver() {
  if (!prepare()) {
    close_saver();
    return false;
  }
  GetCursorPos(&saver.pointer_at_start);
  // Made where it stays: under wine, a window that a window manager first placed
  // elsewhere has its pointer positions misread for a while after it moves.
  const RECT screen = virtual_screen();
  saver.window = CreateWindowExA(WS_EX_TOPMOST, WINDOW_CLASS, NAME, WS_POPUP, screen.left,
                                 screen.top, screen.right - screen.left, screen.bottom - screen.top,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (saver.window == nullptr) {
    close_saver();
    return false;
  }
  cover_virtual_screen();
  ShowCursor(FALSE);
  saver.cursor_hidden = true;
  ShowWindow(saver.window, SW_SHOW);
  SetForegroundWindow(saver.window);
  UpdateWindow(saver.window);
  return true;
}

bool open_preview_saver(std::uint64_t parent) {
  const HWND host = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(parent));
  if (parent == 0 || !IsWindow(host) || !prepare()) {
    close_saver();
    return false;
  }
  saver.parent = host;
  RECT area{};
  GetClientRect(host, &area);
  // No WM_PARENTNOTIFY: it would wait on the host's thread, in another process.
  saver.window =
      CreateWindowExA(WS_EX_NOPARENTNOTIFY, WINDOW_CLASS, NAME, WS_CHILD | WS_VISIBLE, 0, 0,
                      area.right, area.bottom, host, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (saver.window == nullptr) {
    close_saver();
    return false;
  }
  fit_preview(area.right, area.bottom);
  return true;
}

int saver_refresh_rate() {
  HDC screen = GetDC(nullptr);
  const int rate = screen != nullptr ? GetDeviceCaps(screen, VREFRESH) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // 0 and 1 stand for the hardware's default rate, which the system does not name.
  return rate > 1 ? rate : 60;
}

std::int64_t saver_microseconds() {
  // Asked each time rather than kept in a function's static, whose guarded
  // start-up would bring the C++ library's locks and exceptions in; the call
  // only reads a value the system fixed at boot.
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  // Whole seconds and the rest apart: the count times a million would overflow
  // after some weeks of uptime at a 10 MHz frequency.
  const std::int64_t seconds = count.QuadPart / frequency.QuadPart;
  const std::int64_t rest = count.QuadPart % frequency.QuadPart;
  return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

bool saver_wait(std::int64_t microseconds) {
  if (saver.ended) return false;
  if (microseconds > 0) {
    DWORD result = WAIT_FAILED;
    LARGE_INTEGER due;
    due.QuadPart = -microseconds * 10;  // negative: relative, in units of 100 ns
    if (saver.timer != nullptr && SetWaitableTimer(saver.timer, &due, 0, nullptr, nullptr, FALSE)) {
      result =
          MsgWaitForMultipleObjectsEx(1, &saver.timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (result == WAIT_FAILED) {
      const auto milliseconds = static_cast<DWORD>((microseconds + 999) / 1000);
      MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  }
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) saver.ended = true;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (saver.parent != nullptr) {
    // The host may go without a word reaching this process.
    if (!IsWindow(saver.parent)) {
      saver.ended = true;
    } else {
      RECT area{};
      GetClientRect(saver.parent, &area);
      RECT own{};
      GetClientRect(saver.window, &own);
      if (area.right != own.right || area.bottom != own.bottom) {
        SetWindowPos(saver.window, nullptr, 0, 0, area.right, area.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  } else if (pointer_moved_away()) {
    // Wine sends no WM_MOUSEMOVE until the pointer moves over one of its windows.
    saver.ended = true;
  }
  return !saver.ended;
}

void saver_show(const std::uint32_t* frame) {
  if (saver.pixels == nullptr || saver.window == nullptr) return;
  HDC device = GetDC(saver.window);
  if (device == nullptr) return;
  show_frame(device, frame);
  ReleaseDC(saver.window, device);
  saver.last_frame = frame;
}

void close_saver() {
  if (saver.cursor_hidden) ShowCursor(TRUE);
  if (saver.window != nullptr && IsWindow(saver.window)) DestroyWindow(saver.window);
  release_picture();
  if (saver.timer != nullptr) CloseHandle(saver.timer);
  if (saver.class_registered) UnregisterClassA(WINDOW_CLASS, GetModuleHandleA(nullptr));
  saver = Saver{};
}

void saver_message(std::uint64_t owner, const char* text, bool error) {
  HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(owner));
  // A box owned by something that is not a window may never be shown.
  if (owner == 0 || !IsWindow(window)) window = nullptr;
  MessageBoxA(window, text, NAME, MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}
