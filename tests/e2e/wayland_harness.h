// Runs the real demo under a private headless sway and looks at what its output
// shows: grim for the picture, wtype for keys, swaymsg for everything else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness.h"

// A fresh sway with one headless output, software rendering, no input devices of
// its own and no Xwayland, stopped when this goes away. sway refuses to run as
// root, so under root it runs as the unprivileged user "nobody" in a runtime
// directory that user owns; the clients started here stay root. Throws when a
// tool is missing or the compositor does not come up.
class WaylandCompositor {
 public:
  // With `refresh_hz`, the output's mode runs at that rate; otherwise at sway's own.
  WaylandCompositor(int width, int height, int refresh_hz = 0);
  ~WaylandCompositor();
  WaylandCompositor(const WaylandCompositor&) = delete;
  WaylandCompositor& operator=(const WaylandCompositor&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The output's refresh rate in mHz, as sway reports it.
  long refresh_mhz() const;
  // What a client of this compositor finds in a Wayland session: the socket
  // name and its runtime directory, and no X display.
  std::map<std::string, std::string> session_environment() const;
  // Ends the compositor at once, as a crash would.
  void kill_now();
  // sway's log so far, for failure messages.
  std::string log() const;

  // The whole output as 0x00RRGGBB words, row by row; empty if grim failed.
  std::vector<std::uint32_t> screenshot() const;
  // Whether a window of the process is in the compositor's tree, and whether it
  // has the focus.
  bool has_window_of(pid_t pid) const;
  bool focuses_window_of(pid_t pid) const;
  void focus_window_of(pid_t pid) const;
  // What the compositor sends when the user closes the window.
  void request_close(pid_t pid) const;

  // Keeps a virtual keyboard attached: without one the compositor sends no
  // keyboard focus, so no window is ever active. Start it before the client.
  void attach_keyboard();
  // Attaches instead a keyboard that types the keys `after` from now and then
  // goes away, for a client that cannot read events meanwhile (one that would
  // miss a keyboard joining later). keyboard_gone() tells when it has typed.
  void attach_keyboard_typing_later(const std::vector<std::string>& keys,
                                    std::chrono::milliseconds after);
  bool keyboard_gone();
  // Types the keys in order. SDL 2.26 can crash on a key that arrives before the
  // keymap of a new keyboard, so one wtype runs at a time and waits 300 ms
  // after joining before it types; the lasting keyboard comes back afterwards.
  void type_keys(const std::vector<std::string>& keys);

 private:
  // Runs a tool with this session's environment; its exit status (-1: not run,
  // or ended by a signal), its standard output in *output when asked.
  int run_tool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
  bool sway_command(const std::string& command) const;
  void start_keyboard(const std::vector<std::string>& arguments);
  void stop_keyboard();

  int width_;
  int height_;
  std::string directory_;    // private; holds the runtime directory and the log
  std::string runtime_dir_;  // XDG_RUNTIME_DIR, owned by the compositor's user
  std::string socket_;       // WAYLAND_DISPLAY
  std::string ipc_socket_;   // swaymsg -s
  std::string output_;       // grim -o
  pid_t pid_ = -1;
  pid_t keyboard_ = -1;
};
