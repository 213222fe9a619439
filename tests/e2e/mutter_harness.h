// Runs the real demo under a private mutter, GNOME's compositor: nested in a
// private Xvfb, whose root window shows mutter's output and whose keys reach
// it, or headless, with keys typed through mutter's remote-desktop interface on
// a session bus of its own.
#pragma once

#include <dbus/dbus.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

enum class MutterBackend { nested, headless };

// A fresh mutter with one output of the given size and no Xwayland, with its own
// D-Bus session bus, runtime directory and home, stopped when this goes away.
// Throws when a tool is missing or the compositor does not come up.
class MutterCompositor {
 public:
  MutterCompositor(MutterBackend backend, int width, int height);
  ~MutterCompositor();
  MutterCompositor(const MutterCompositor&) = delete;
  MutterCompositor& operator=(const MutterCompositor&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // What a client of this compositor finds in a Wayland session.
  std::map<std::string, std::string> session_environment() const;
  // mutter's log so far.
  std::string log() const;
  // The lines of the log that warn about a client's surfaces.
  std::vector<std::string> surface_warnings() const;
  // The whole output as 0x00RRGGBB words, row by row; nested only (empty when
  // headless, where mutter alone offers no way to read it back).
  std::vector<std::uint32_t> screenshot() const;
  // Presses and releases the key, as the user would on the focused window.
  void press_key(const char* keysym_name);

 private:
  // Sends a call to mutter's remote-desktop service and waits for its answer;
  // the reply, or nothing with the error in *error. Takes the message.
  DBusMessage* call(DBusMessage* message, std::string* error);

  MutterBackend backend_;
  int width_;
  int height_;
  std::string directory_;
  std::string runtime_dir_;
  std::string socket_;
  std::string bus_address_;
  std::unique_ptr<XServer> x_server_;  // nested only
  pid_t bus_ = -1;
  pid_t pid_ = -1;
  DBusConnection* connection_ = nullptr;  // headless only: holds the remote-desktop session
  std::string session_path_;
};
