// Runs the real demo against a private Xvfb and looks at what the screen shows.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "observer.h"

using namespace std::chrono_literals;

// Polls until the condition holds or the time is up; returns the last answer. A
// condition met returns at once; the default limit is for one that is slow to come
// on a loaded machine or a single core (taskset -c 0), never a measure of speed.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s);

// A fresh X server on a display number of its own, stopped when this goes away.
class XServer {
 public:
  // `launcher` is a command Xvfb is started under (such as unshare); `options`
  // are added to Xvfb's own.
  XServer(int width, int height, int depth = 24, const std::vector<std::string>& launcher = {},
          const std::vector<std::string>& options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  pid_t pid() const { return pid_; }
  // Ends the server at once, as a crash would.
  void kill_now();
  // Starts a window manager (openbox) on this server and waits until it manages
  // windows; false if it does not within the usual time.
  bool start_window_manager();
  // Starts openbox and returns at once, as a session's autostart does.
  void launch_window_manager();
  // Takes every map request on the screen, as a window manager does, and acts on
  // none: no window can appear.
  void swallow_map_requests() const;

  // The whole root window as 0x00RRGGBB words, row by row.
  std::vector<std::uint32_t> screenshot() const;
  // The top-level window titled so, once it is mapped, looking inside a window
  // manager's frames too; 0 if none.
  Window find_window(const std::string& title) const;
  // The window's title as the window manager would read it (WM_NAME).
  std::string title_of(Window window) const;
  void press_key(const char* keysym_name) const;
  void request_close(Window window) const;
  // Whether the pointer's cursor, as the server draws it now, is fully transparent.
  bool cursor_hidden() const;
  // Asks the server to start its screen saver after `seconds` of no input.
  void set_screen_saver_timeout(int seconds) const;
  // Whether the server's screen saver is running now.
  bool screen_saver_on() const;
  // Maps a small window and gives it the keyboard focus.
  Window steal_focus();
  void give_focus(Window window) const;
  // Where the window's inside lies on the screen: x, y, width, height.
  std::array<int, 4> geometry_on_screen(Window window) const;

 private:
  int width_;
  int height_;
  pid_t pid_ = -1;
  pid_t window_manager_ = -1;
  std::string name_;
  Display* connection_ = nullptr;
};

// The demo, started with the interposer preloaded and the clock frozen.
class Demo {
 public:
  struct Options {
    std::uint64_t clock_ms = 1500;
    bool hold_start = false;
    std::map<std::string, std::string> environment;  // added or, when empty, removed
    bool preload = true;
    std::string program = KELPFORGE_TUNNEL_BINARY;
    std::vector<std::string> arguments{};  // after the program's name
  };
  explicit Demo(const Options& options);
  ~Demo();
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;

  DemoObservation& observed() { return *observation_; }
  pid_t pid() const { return pid_; }
  // Waits for the process to end; returns its exit status, or -1 on a time-out
  // (the process is then killed), -2 if it died of a signal.
  int wait_for_exit(std::chrono::milliseconds limit = 10s);
  // The signal it died of, once it has; 0 otherwise.
  int exit_signal() const { return signal_; }
  bool running();
  void send_signal(int signal) const;
  // Resident anonymous and shared memory in KiB, from /proc; 0 once the
  // process is gone.
  long resident_kib() const;
  std::string output() const;  // stdout and stderr together

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int signal_ = 0;
  bool exited_ = false;
  std::string directory_;
  DemoObservation* observation_ = nullptr;
};

// The frame the demo shows at a clock reading, scaled and centred on a screen of
// the given size as the display kit does, with a black border.
std::vector<std::uint32_t> expected_screen(std::uint64_t start_ms, std::uint64_t frame_ms,
                                           int screen_width, int screen_height);

// CLOCK_MONOTONIC in nanoseconds, the clock the interposer stamps frames with.
std::uint64_t monotonic_ns();

// How many pixels differ, with the first difference described in *first.
std::size_t count_differences(const std::vector<std::uint32_t>& actual,
                              const std::vector<std::uint32_t>& expected, int width,
                              std::string* first);
