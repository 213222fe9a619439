// kelpforge-tunnel.scr started by this process as the Screen Saver Settings
// dialog starts it, with a window of this process as its host: the preview, in
// every form of its command line, is a child window covering the host's client
// area, follows its size and ends with 0 when the host goes; the settings
// message with the host named is owned by it, and OK ends it with 0. Full
// screen, a change of a monitor's scale has it cover every monitor again. (Wine 8
// shows nothing of what one process draws into another's child window: the
// preview's pixels are the placement's, unit-tested on every build.)
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Handles this thread's messages, as the dialog's thread would, until the
// condition holds or `limit_ms` have passed; returns the last answer.
bool pump_until(const std::function<bool()>& condition, DWORD limit_ms = 20000) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  while (!condition()) {
    if (GetTickCount64() > deadline) return condition();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  return true;
}

SIZE client_size(HWND window) {
  RECT area{};
  GetClientRect(window, &area);
  return {area.right, area.bottom};
}

// A plain top-level window of this process, with a client area of a given size.
class Host {
 public:
  Host(int width, int height) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KelpforgeSaverHost";
    RegisterClassA(&window_class);  // fails harmlessly once registered
    window_ = CreateWindowExA(0, window_class.lpszClassName, "Saver host", WS_OVERLAPPEDWINDOW, 40,
                              40, 100, 100, nullptr, nullptr, window_class.hInstance, nullptr);
    resize(width, height);
    ShowWindow(window_, SW_SHOW);
  }
  ~Host() { destroy(); }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HWND window() const { return window_; }
  std::string number() const { return std::to_string(reinterpret_cast<std::uintptr_t>(window_)); }

  void resize(int width, int height) {
    RECT outer{0, 0, width, height};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  void destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
};

// The saver started with `words` after its name; killed if it outlives the test.
class Saver {
 public:
  explicit Saver(const std::string& words) {
    std::string line = std::string("\"") + KELPFORGE_SAVER + "\" " + words;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(KELPFORGE_SAVER, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process_);
    if (started_) CloseHandle(process_.hThread);
  }
  ~Saver() {
    if (!started_) return;
    if (!ended()) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
  }
  Saver(const Saver&) = delete;
  Saver& operator=(const Saver&) = delete;

  bool started() const { return started_ != FALSE; }
  bool ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  DWORD exit_code() const {
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  BOOL started_ = FALSE;
  PROCESS_INFORMATION process_{};
};

struct PreviewForm {
  const char* name;
  const char* before_window;  // the window's number follows
};

class Preview : public ::testing::TestWithParam<PreviewForm> {};

TEST_P(Preview, CoversTheHostsClientAreaFollowsItsSizeAndEndsWithZeroWhenTheHostGoes) {
  Host host(152, 112);  // about the size of the dialog's little screen
  Saver saver(GetParam().before_window + host.number());
  ASSERT_TRUE(saver.started());
  HWND child = nullptr;
  ASSERT_TRUE(pump_until([&] { return (child = GetWindow(host.window(), GW_CHILD)) != nullptr; }))
      << "no child window appeared in the host";
  EXPECT_EQ(GetParent(child), host.window());
  EXPECT_TRUE(GetWindowLongPtrA(child, GWL_STYLE) & WS_CHILD);
  EXPECT_TRUE(pump_until([&] { return IsWindowVisible(child) != FALSE; }));
  RECT placed{};
  GetWindowRect(child, &placed);
  MapWindowPoints(nullptr, host.window(), reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 0);
  EXPECT_EQ(placed.top, 0);
  EXPECT_EQ(client_size(child).cx, 152);
  EXPECT_EQ(client_size(child).cy, 112);

  host.resize(200, 150);
  EXPECT_TRUE(pump_until([&] {
    const SIZE size = client_size(child);
    return size.cx == 200 && size.cy == 150;
  })) << "the preview kept "
      << client_size(child).cx << " x " << client_size(child).cy;
  EXPECT_FALSE(saver.ended());

  host.destroy();
  ASSERT_TRUE(pump_until([&] { return saver.ended(); }, 10000)) << "the preview outlived its host";
  EXPECT_EQ(saver.exit_code(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, Preview,
                         ::testing::Values(PreviewForm{"SlashSpace", "/p "},
                                           PreviewForm{"SlashColon", "/P:"},
                                           PreviewForm{"DashSpace", "-P  "},
                                           PreviewForm{"DashColon", "-p:"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OwnedBox {
  HWND owner;
  HWND found;
};

BOOL CALLBACK find_owned_box(HWND window, LPARAM search) {
  auto& box = *reinterpret_cast<OwnedBox*>(search);
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  // Shown: before, it is still being made, without its title and buttons.
  if (GetWindow(window, GW_OWNER) == box.owner && std::string(name) == "#32770" &&
      IsWindowVisible(window)) {
    box.found = window;
    return FALSE;
  }
  return TRUE;
}

std::string text_of(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(Settings, WithTheHostNamedAreAMessageItOwnsAndOkEndsWithZero) {
  Host host(400, 300);
  Saver saver("/c:" + host.number());
  ASSERT_TRUE(saver.started());
  OwnedBox box{host.window(), nullptr};
  ASSERT_TRUE(pump_until([&] {
    EnumWindows(find_owned_box, reinterpret_cast<LPARAM>(&box));
    return box.found != nullptr;
  })) << "no message box owned by the host appeared";
  EXPECT_EQ(text_of(box.found), "Kelpforge Tunnel");
  bool says_so = false;
  for (HWND part = GetWindow(box.found, GW_CHILD); part != nullptr;
       part = GetWindow(part, GW_HWNDNEXT)) {
    says_so |= text_of(part).find("no settings") != std::string::npos;
  }
  EXPECT_TRUE(says_so) << "the message does not say there are no settings";

  HWND ok = GetDlgItem(box.found, IDOK);
  ASSERT_NE(ok, nullptr);
  PostMessageA(ok, BM_CLICK, 0, 0);
  ASSERT_TRUE(pump_until([&] { return saver.ended(); }, 10000)) << "OK did not end it";
  EXPECT_EQ(saver.exit_code(), 0u);
}

RECT window_rect(HWND window) {
  RECT area{};
  GetWindowRect(window, &area);
  return area;
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Windows sends WM_DPICHANGED when a monitor's scale changes, with a suggested
// rectangle: the window's own, scaled. Wine sends none, so the test sends it, as
// Windows would to a window that lay in part of the screen at the old scale.
TEST(FullScreen, CoversEveryMonitorAgainWhenAMonitorsScaleChanges) {
  Saver saver("/s");
  ASSERT_TRUE(saver.started());
  HWND window = nullptr;
  ASSERT_TRUE(pump_until([&] {
    window = FindWindowA("KelpforgeTunnelSaver", nullptr);
    return window != nullptr && IsWindowVisible(window);
  })) << "no full-screen window appeared";
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT screen{left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                    top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  ASSERT_TRUE(pump_until([&] { return same_rect(window_rect(window), screen); }));

  SetWindowPos(window, nullptr, 100, 50, 640, 480, SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(pump_until([&] { return same_rect(window_rect(window), {100, 50, 740, 530}); }));
  RECT suggested{100, 50, 1060, 770};  // 640 x 480 at 150 per cent
  DWORD_PTR answer = 0;
  ASSERT_NE(
      SendMessageTimeoutA(window, WM_DPICHANGED, MAKEWPARAM(144, 144),
                          reinterpret_cast<LPARAM>(&suggested), SMTO_ABORTIFHUNG, 10000, &answer),
      0)
      << "the saver did not answer";
  const RECT area = window_rect(window);
  EXPECT_TRUE(same_rect(area, screen))
      << area.left << ", " << area.top << " to " << area.right << ", " << area.bottom;
  EXPECT_FALSE(saver.ended());

  PostMessageA(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return saver.ended(); }, 10000)) << "a close request did not end it";
  EXPECT_EQ(saver.exit_code(), 0u);
}

}  // namespace
