// What the screen saver's end-to-end tests need beside the demo's harness: a
// client of their own on the private X server that makes the windows a host
// (XScreenSaver, xsecurelock, a settings dialog) would hand the saver, and ways
// to read back what the saver left in them and in the system.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

// The picture the saver shows in a width x height window at these readings: the
// frame of `frame_ms` with the texture of `seed`, placed as the saver places it.
std::vector<std::uint32_t> expected_saver_picture(std::uint32_t seed, std::uint32_t frame_ms,
                                                  int width, int height);

// A second client on the server, playing the program that owns the windows.
class WindowHost {
 public:
  explicit WindowHost(const XServer& server);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // A mapped top-level window, at (x, y) on the screen, with a background of
  // `background` (0x00RRGGBB); with `alpha`, of the server's 32-bit TrueColor
  // visual (as a compositing desktop's window may be), opaque.
  Window make_window(int x, int y, int width, int height, bool alpha = false,
                     std::uint32_t background = 0);
  // A mapped window that takes input only: nothing can be drawn in it.
  Window make_input_only_window(int width, int height);
  void resize(Window window, int width, int height);
  void destroy(Window window);
  void unmap(Window window);
  // The window's pixels as its visual holds them (a 32-bit visual's alpha included).
  std::vector<std::uint32_t> pixels(Window window) const;
  // The names of the window's properties, sorted.
  std::vector<std::string> properties(Window window) const;
  // For a server that has been killed: the connection is dropped unclosed, since
  // closing it would meet the library's fatal broken-connection handler.
  void forget_server() { connection_ = nullptr; }

 private:
  Display* connection_ = nullptr;
};

// Polls `window` until it shows `expected` exactly; on a time-out, describes the
// last difference in *why.
bool wait_for_picture(const WindowHost& host, Window window,
                      const std::vector<std::uint32_t>& expected, int width, std::string* why,
                      std::chrono::milliseconds limit = 10s);

// The shared-memory segments that process `pid` created and that still exist,
// and of those, how many are not yet marked for removal.
struct SharedSegments {
  int existing = 0;
  int unmarked = 0;
};
SharedSegments shared_segments_of(pid_t pid);

// Process facts from /proc: the nice value, the parent, the executable's path.
int nice_of(pid_t pid);
pid_t parent_of(pid_t pid);
// A live (not zombie) process running `program` below `ancestor`; -1 if none.
pid_t find_descendant(pid_t ancestor, const std::string& program);
bool process_alive(pid_t pid);
// Kills the process and everything below it outright, and reaps the process
// (a child of ours); what was below it is reaped by init.
void kill_process_tree(pid_t pid);

// The boot clock as the saver reads it, in milliseconds, 32 bits.
std::uint32_t boot_clock_ms();

// Looks for the saver's picture on a full screen whose shot was taken between
// two boot-clock readings, the saver started in between too: tries every seed
// a start in that span gives and every frame reading in it. Returns the frame
// reading that matches every pixel, or nothing.
std::optional<std::uint32_t> find_shown_reading(const std::vector<std::uint32_t>& screen, int width,
                                                int height, std::uint32_t from_ms,
                                                std::uint32_t to_ms);
