// What a Linux desktop shows of the real demo: the name and reason it lists as
// keeping the screen awake (asked of a screen-saver service of the test's own,
// on a session bus of its own), and the window's icon in the task bar.
// Google Test comes first: Xlib's None would break its headers.
#include <gtest/gtest.h>
// Then the system's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "harness.h"
#include "png_file.h"

namespace {

// Must match the demo's window title to the letter, because find_window compares whole strings.
constexpr const char* TITLE = "Kelpforge v0.01 - Tunnel demo(Tamrick)";
// Used both as the bus name to own and as the interface that incoming calls must name.
constexpr const char* SCREEN_SAVER = "org.freedesktop.ScreenSaver";
// Handed out for Inhibit and expected back in UnInhibit, so a match shows that the demo returned
// the value it was given.
constexpr dbus_uint32_t COOKIE = 4242;

// A session bus of the test's own, in a folder of its own, and on it the
// org.freedesktop.ScreenSaver service a desktop offers, which notes every
// Inhibit and UnInhibit call it answers.
class ScreenSaverService {
 public:
  struct Inhibit {
    std::string application;
    std::string reason;
  };

  // Starts the bus, waits for its socket file, connects, takes the service name and only then
  // starts the answering thread. A demo given this address therefore finds the service already
  // there.
  ScreenSaverService() {
    char folder[] = "/tmp/kelpforge-bus-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a literal.
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = folder;
    const std::string socket = folder_ + "/bus";
    address_ = "unix:path=" + socket;
    bus_ = fork();
    if (bus_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int log = open((folder_ + "/bus.log").c_str(), O_WRONLY | O_CREAT, 0600);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      const std::string option = "--address=" + address_;
      // With --nofork the daemon stays in the process just forked, so bus_ remains the pid that
      // the destructor has to kill and reap.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", option.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    struct stat status = {};
    if (!wait_until([&] { return stat(socket.c_str(), &status) == 0 || ended(); }) || ended()) {
      throw std::runtime_error("dbus-daemon (package dbus-daemon) made no bus");
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this object alone and may be closed by it; libdbus forbids
    // closing a shared one.
    connection_ = dbus_connection_open_private(address_.c_str(), &error);
    // A connection opened by address must register with the bus before it can ask for a name.
    // DO_NOT_QUEUE makes a name that is already taken an immediate failure instead of a wait in
    // line.
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error) ||
        dbus_bus_request_name(connection_, SCREEN_SAVER, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      // Copied before dbus_error_free releases the text.
      const std::string why = error.message != nullptr ? error.message : "?";
      dbus_error_free(&error);
      throw std::runtime_error("cannot serve " + std::string(SCREEN_SAVER) + ": " + why);
    }
    // Started last, when the connection is ready and the members declared after the thread have
    // been constructed too.
    serving_ = std::thread([this] { serve(); });
  }

  ~ScreenSaverService() {
    // The thread uses the connection, so it is stopped and joined before the connection closes.
    // serve() looks at the flag at least every 50 ms while idle, which keeps the join short.
    stop_ = true;
    serving_.join();
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    kill(bus_, SIGKILL);
    waitpid(bus_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }

  const std::string& address() const { return address_; }

  // Returns a copy made under the lock, so a test can read it while the thread goes on adding
  // calls.
  std::vector<Inhibit> inhibits() {
    std::lock_guard lock(mutex_);
    return inhibits_;
  }

  std::vector<dbus_uint32_t> uninhibits() {
    std::lock_guard lock(mutex_);
    return uninhibits_;
  }

 private:
  bool ended() { return waitpid(bus_, nullptr, WNOHANG) == bus_; }

  void serve() {
    // Blocks for up to 50 ms waiting for traffic, and ends the loop if the bus disconnects. One
    // read may bring in several messages, so the inner loop empties the queue before waiting
    // again.
    while (!stop_ && dbus_connection_read_write(connection_, 50)) {
      while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
        answer(message);
        dbus_message_unref(message);
      }
    }
  }

  void answer(DBusMessage* message) {
    // Signals and replies also arrive here, such as the bus announcing that the name was acquired;
    // only method calls get an answer.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    DBusMessage* reply = dbus_message_new_method_return(message);
    const char* application = nullptr;
    const char* reason = nullptr;
    dbus_uint32_t cookie = 0;
    if (dbus_message_is_method_call(message, SCREEN_SAVER, "Inhibit") &&
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING,
                              &reason, DBUS_TYPE_INVALID)) {
      std::lock_guard lock(mutex_);
      // The two pointers lead into the message, which serve() releases after this call, so the
      // record keeps string copies. It is made before the reply goes out: a caller holding its
      // cookie is already listed.
      inhibits_.push_back({application, reason});
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &COOKIE, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(message, SCREEN_SAVER, "UnInhibit") &&
               dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &cookie,
                                     DBUS_TYPE_INVALID)) {
      std::lock_guard lock(mutex_);
      uninhibits_.push_back(cookie);
    }
    // Anything else (SimulateUserActivity) is answered with nothing.
    dbus_connection_send(connection_, reply, nullptr);
    // dbus_connection_send may only queue the reply; flushing writes it out before the thread
    // waits again.
    dbus_connection_flush(connection_);
    dbus_message_unref(reply);
  }

  std::string folder_;
  std::string address_;
  pid_t bus_ = -1;
  DBusConnection* connection_ = nullptr;
  std::thread serving_;
  // Set by the test's thread and read by the serving one, hence atomic.
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<Inhibit> inhibits_;
  std::vector<dbus_uint32_t> uninhibits_;
};

// The service and the server come before the demo, which needs both addresses, and being destroyed
// in reverse order they also outlive it.
TEST(OnADesktop, HoldsOffTheScreenSaverUnderItsOwnNameAndGivesItBack) {
  ScreenSaverService service;
  XServer server(640, 480);
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()},
                                          {"DBUS_SESSION_BUS_ADDRESS", service.address()}}});
  ASSERT_TRUE(wait_until([&] { return !service.inhibits().empty(); }))
      << "no Inhibit call; output: " << demo.output();
  const auto inhibits = service.inhibits();
  ASSERT_EQ(inhibits.size(), 1u);
  EXPECT_EQ(inhibits[0].application, "Kelpforge Tunnel");
  EXPECT_EQ(inhibits[0].reason, "Showing the tunnel demo");

  // A presented frame shows that the demo is past its start-up before the key is sent.
  ASSERT_TRUE(wait_until([&] { return demo.observed().presents >= 1; })) << demo.output();
  server.press_key("Escape");
  EXPECT_EQ(demo.wait_for_exit(), 0) << demo.output();
  EXPECT_EQ(service.uninhibits(), std::vector<dbus_uint32_t>{COOKIE});
}

// _NET_WM_ICON: width, height, then that many 0xAARRGGBB words, in 32-bit items.
std::vector<unsigned long> window_icon(const XServer& server, Window window) {
  Display* connection = XOpenDisplay(server.name().c_str());
  const Atom name = XInternAtom(connection, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // The length counts 32-bit units, so 1 << 20 allows 4 MiB, far above the 2 + 48 * 48 = 2306
  // items of the expected icon. A missing property still returns Success, but with format 0, and
  // so yields an empty list.
  if (XGetWindowProperty(connection, window, name, 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      format == 32) {
    // Xlib hands 32-bit items over in longs; the icon's pixels come back with
    // their top bit spread through the upper half.
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    // Where long has 64 bits, 0xffffffffff102030 becomes 0xff102030 again.
    for (unsigned long i = 0; i < count; ++i) items.push_back(words[i] & 0xffffffffu);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(connection);
  return items;
}

TEST(OnADesktop, ItsWindowCarriesTheProjectsIcon) {
  XServer server(640, 480);
  Demo demo(Demo::Options{.environment = {{"DISPLAY", server.name()}}});
  Window window = 0;
  ASSERT_TRUE(wait_until([&] {
    // The assignment keeps the window found by the last poll for use after the wait.
    return demo.observed().presents >= 1 && (window = server.find_window(TITLE)) != 0;
  })) << demo.output();
  const auto icon = window_icon(server, window);
  PngImage theme;
  ASSERT_EQ(read_png(KELPFORGE_SOURCE_DIR "/data/icons/hicolor/48x48/apps/org.kelpforge.tunnel.png",
                     theme),
            "");
  ASSERT_EQ(icon.size(), 2 + theme.pixels.size()) << "no 48 x 48 icon on the window";
  EXPECT_EQ(icon[0], 48u);
  EXPECT_EQ(icon[1], 48u);
  std::size_t differing = 0;
  std::string first;
  for (std::size_t i = 0; i < theme.pixels.size(); ++i) {
    // The theme's pixel is compared as fully opaque: 0x00204060 is expected on the window as
    // 0xff204060.
    const unsigned long wanted = 0xff000000u | theme.pixels[i];
    if (icon[2 + i] == wanted) continue;
    // Every mismatch is counted but only the first is described, which keeps the failure message
    // to one line.
    if (differing++ == 0) {
      char line[80];
      std::snprintf(line, sizeof line, "first at %zu: 0x%08lx, not 0x%08lx", i, icon[2 + i],
                    wanted);
      first = line;
    }
  }
  EXPECT_EQ(differing, 0u) << "pixels that differ from the icon theme's, opaque; " << first;
}

}  // namespace
