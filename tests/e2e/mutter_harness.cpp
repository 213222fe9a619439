/*
 * Sets up a throwaway desktop session in a temporary directory: a D-Bus daemon first, then mutter
 * on that bus, then, when headless, a remote-desktop session to type keys through. Each stage
 * polls for what the next one needs, namely the bus socket, the Wayland socket and an answer to
 * CreateSession. Keys and screenshots go through the X server when there is one; otherwise keys
 * travel as D-Bus calls and screenshots are empty. The children's output lands in log files in the
 * same directory, which the error messages and the search for warnings read back.
 */
#include "mutter_harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// One fixed name does for every compositor, since each has a runtime directory of its own.
constexpr const char* SOCKET_NAME = "wayland-kelpforge";
constexpr const char* REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop";

bool exists(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

// Starts a program in a child that dies with the test, its output appended to
// `log`, with the variables added (or, when empty, removed).
pid_t launch(const std::vector<std::string>& command, const std::string& log,
             const std::map<std::string, std::string>& environment) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set in the child because fork does not pass this setting on; it survives the exec of an
    // ordinary program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    // Only the child's copy of the environment changes, so the test's own variables stay as they
    // are.
    for (const auto& [name, value] : environment) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Not exit(), which would run the exit handlers and flush the stdio buffers copied from the
    // test process.
    _exit(127);
  }
  return pid;
}

// The guard matters: kill() with 0 or -1 would signal a whole group of processes, not one child.
// Waiting reaps the child, and the reset to -1 makes a second call do nothing.
void end_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Throws with the log when the child has already ended.
void check_running(pid_t& pid, const char* name, const std::string& log) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != pid) return;
  // The wait above has reaped the child, so its number may be reused and must not be signalled
  // later.
  pid = -1;
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  // This is the raw wait status: 32512 (127 * 256) means the program could not be executed, 9 that
  // SIGKILL ended it.
  throw std::runtime_error(std::string(name) + " ended at start (status " + std::to_string(status) +
                           "): " + text.str());
}

}  // namespace

MutterCompositor::MutterCompositor(MutterBackend backend, int width, int height)
    : backend_(backend), width_(width), height_(height) {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char directory[] = "/tmp/kelpforge-mutter-XXXXXX";
  if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp");
  directory_ = directory;
  runtime_dir_ = directory_ + "/run";
  if (mkdir(runtime_dir_.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + runtime_dir_);
  const std::string log_path = directory_ + "/mutter.log";
  const std::string bus_socket = directory_ + "/bus";
  bus_address_ = "unix:path=" + bus_socket;

  // mutter needs a session bus; this one is its own and goes with it.
  bus_ =
      launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_address_},
             directory_ + "/bus.log", {});
  // The check inside the poll reports a daemon that died with its log, rather than as a missing
  // socket.
  if (!wait_until([&] {
        check_running(bus_, "dbus-daemon", directory_ + "/bus.log");
        return exists(bus_socket);
      })) {
    throw std::runtime_error("dbus-daemon made no socket");
  }

  // The empty entries remove the variables of the session the tests run in, so that mutter cannot
  // attach to that one; the nested backend then sets DISPLAY to its own server.
  std::map<std::string, std::string> environment{
      {"XDG_RUNTIME_DIR", runtime_dir_},
      {"HOME", directory_},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"GSETTINGS_BACKEND", "memory"},  // nothing of the settings written anywhere
      {"WAYLAND_DISPLAY", ""},
      {"WAYLAND_SOCKET", ""},
      {"DISPLAY", ""},
  };
  std::vector<std::string> command{"mutter", "--wayland", "--no-x11",
                                   std::string("--wayland-display=") + SOCKET_NAME};
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (backend == MutterBackend::nested) {
    x_server_ = std::make_unique<XServer>(width, height);
    environment["DISPLAY"] = x_server_->name();
    // The nested output's size, and so that of its window on the X server.
    environment["MUTTER_DEBUG_DUMMY_MODE_SPECS"] = size;
    command.emplace_back("--nested");
  } else {
    command.emplace_back("--headless");
    command.emplace_back("--virtual-monitor");
    command.emplace_back(size);
  }
  pid_ = launch(command, log_path, environment);
  socket_ = SOCKET_NAME;
  if (!wait_until([&] {
        check_running(pid_, "mutter", log_path);
        return exists(runtime_dir_ + "/" + socket_);
      })) {
    throw std::runtime_error("mutter made no socket: " + log());
  }

  if (backend == MutterBackend::headless) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection, since libdbus lets only those be closed by their user, as the
    // destructor does. Opened by address, it must also be registered with the bus before it can
    // call anyone.
    connection_ = dbus_connection_open_private(bus_address_.c_str(), &error);
    if (connection_ == nullptr || !dbus_bus_register(connection_, &error)) {
      const std::string why = error.message != nullptr ? error.message : "?";
      dbus_error_free(&error);
      throw std::runtime_error("cannot join mutter's bus: " + why);
    }
    // The session lasts while this connection does, and is ready for keys once started.
    std::string why;
    DBusMessage* reply = nullptr;
    // The Wayland socket may exist before the service answers on the bus, so the call is repeated.
    // Each try builds a new message because call() uses it up, and `why` keeps the last error.
    wait_until([&] {
      reply = call(dbus_message_new_method_call(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop",
                                                REMOTE_DESKTOP, "CreateSession"),
                   &why);
      return reply != nullptr;
    });
    const char* path = nullptr;
    if (reply == nullptr ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID)) {
      if (reply != nullptr) dbus_message_unref(reply);
      throw std::runtime_error("no remote-desktop session: " + why);
    }
    // The path points into the reply, so it is copied before the reply is released.
    session_path_ = path;
    dbus_message_unref(reply);
    reply = call(dbus_message_new_method_call(REMOTE_DESKTOP, session_path_.c_str(),
                                              "org.gnome.Mutter.RemoteDesktop.Session", "Start"),
                 &why);
    if (reply == nullptr)
      throw std::runtime_error("the remote-desktop session did not start: " + why);
    dbus_message_unref(reply);
    // The session's keyboard joins the seat with its first key: without a
    // keyboard mutter gives no window the keyboard focus, and so no activation.
    press_key("Shift_L");
  }
}

MutterCompositor::~MutterCompositor() {
  // The bus is still running here, and a private connection has to be closed before its last
  // reference goes. Below, mutter ends before the bus and the X server it depends on.
  if (connection_ != nullptr) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
  }
  end_process(pid_);
  end_process(bus_);
  x_server_.reset();
  const std::string remove = "rm -rf '" + directory_ + "'";
  if (std::system(remove.c_str()) != 0) {
    // Left behind in /tmp; nothing else depends on it.
  }
}

// Blocks for up to 5000 ms. An error reply also comes back as null, with its text in *error; on
// success *error is left alone and the caller must unref the reply.
DBusMessage* MutterCompositor::call(DBusMessage* message, std::string* error) {
  DBusError failure;
  dbus_error_init(&failure);
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection_, message, 5000, &failure);
  dbus_message_unref(message);
  if (reply == nullptr) *error = failure.message != nullptr ? failure.message : "no reply";
  dbus_error_free(&failure);
  return reply;
}

std::map<std::string, std::string> MutterCompositor::session_environment() const {
  // The socket name is resolved against XDG_RUNTIME_DIR, so a client needs both. The empty DISPLAY
  // asks for its removal, which leaves the client no X server to fall back on.
  return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_dir_}, {"DISPLAY", ""}};
}

std::string MutterCompositor::log() const {
  std::ifstream file(directory_ + "/mutter.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> MutterCompositor::surface_warnings() const {
  // A round trip of a client of ours, started after whatever the tests ran: its
  // answer comes once mutter has read everything those clients sent before.
  const std::string path = runtime_dir_ + "/" + socket_;
  // An absolute path makes libwayland ignore the test's own XDG_RUNTIME_DIR. If the connection
  // fails, the log is searched as it stands.
  if (wl_display* probe = wl_display_connect(path.c_str())) {
    wl_display_roundtrip(probe);
    wl_display_disconnect(probe);
  }
  // Such as "Invalid window geometry for xdg_surface@34. Ignoring for now, but
  // this will result in client termination in the future."
  std::vector<std::string> found;
  std::istringstream lines(log());
  for (std::string line; std::getline(lines, line);) {
    const bool warning =
        line.find("WARNING") != std::string::npos || line.find("warning") != std::string::npos;
    const bool about_a_surface = line.find("surface") != std::string::npos ||
                                 line.find("xdg_") != std::string::npos ||
                                 line.find("wl_") != std::string::npos;
    // Both must hold: a warning about some setting is left out, while one naming xdg_surface@34 is
    // kept.
    if (warning && about_a_surface) found.push_back(line);
  }
  return found;
}

std::vector<std::uint32_t> MutterCompositor::screenshot() const {
  return x_server_ != nullptr ? x_server_->screenshot() : std::vector<std::uint32_t>{};
}

void MutterCompositor::press_key(const char* keysym_name) {
  if (x_server_ != nullptr) {
    x_server_->press_key(keysym_name);
    return;
  }
  // Xlib's KeySym is an unsigned long, but libdbus reads exactly 32 bits through the pointer it is
  // given. The name lookup needs no display.
  const auto keysym = static_cast<dbus_uint32_t>(XStringToKeysym(keysym_name));
  // Press, then release, each answered before the next is sent. The type is dbus_bool_t because
  // DBUS_TYPE_BOOLEAN reads four bytes, more than a C++ bool usually has.
  for (const dbus_bool_t pressed : {TRUE, FALSE}) {
    DBusMessage* message = dbus_message_new_method_call(REMOTE_DESKTOP, session_path_.c_str(),
                                                        "org.gnome.Mutter.RemoteDesktop.Session",
                                                        "NotifyKeyboardKeysym");
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_BOOLEAN, &pressed,
                             DBUS_TYPE_INVALID);
    std::string why;
    DBusMessage* reply = call(message, &why);
    if (reply == nullptr) throw std::runtime_error(std::string("mutter took no key: ") + why);
    dbus_message_unref(reply);
  }
}
