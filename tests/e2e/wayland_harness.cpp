/*
 * Runs a headless sway in a temporary folder and drives it through command-line tools. The
 * constructor starts sway, polls its runtime folder for the Wayland and IPC sockets, then sets the
 * output's mode, so an object that exists has an output of the size asked for. Queries and
 * commands go through run_tool, which runs swaymsg, grim or wtype to its end and hands back exit
 * status and output. An idle wtype process serves as the keyboard and is replaced whenever keys
 * are typed. The process ids are set to -1 once reaped, which lets the clean-up be repeated.
 */
#include "wayland_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// The unprivileged user the compositor runs as when the tests run as root.
constexpr const char* COMPOSITOR_USER = "nobody";

// Meant for a forked child before its exec: both streams then share one open file, so their lines
// stay in the order written.
void redirect_output_to(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

// Takes the id by reference and leaves -1 in it, so a second call does nothing. The guard matters:
// kill() with 0 or -1 would signal a whole group, or every process it may.
void end_process(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The first entry of the directory whose name satisfies the condition; "" if none.
std::string find_entry(const std::string& directory,
                       const std::function<bool(const std::string&)>& wanted) {
  // Stays empty when the directory cannot be opened or nothing matches, so a caller can poll until
  // it is filled.
  std::string found;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (wanted(entry->d_name)) {
        found = entry->d_name;
        break;
      }
    }
    closedir(dir);
  }
  return found;
}

// The size is compared first, since the unsigned subtraction would wrap when the text is shorter
// than the ending.
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text of the first string value of `key` in swaymsg's JSON; "" if none.
std::string string_after(const std::string& json, const std::string& key) {
  std::size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return "";
  // From the key's colon to the next quote, then to the one after: "name": "HEADLESS-1" gives
  // HEADLESS-1.
  at = json.find('"', json.find(':', at) + 1);
  const std::size_t end = json.find('"', at + 1);
  return at == std::string::npos || end == std::string::npos ? ""
                                                             : json.substr(at + 1, end - at - 1);
}

// The first number after `key`, searching from `from`; -1 if none.
long number_after(const std::string& json, const std::string& key, std::size_t from = 0) {
  const std::size_t at = json.find("\"" + key + "\"", from);
  if (at == std::string::npos) return -1;
  // strtol skips the blanks after the colon and stops at the first character that is no digit, so
  // "refresh": 30000, gives 30000.
  return std::strtol(json.c_str() + json.find(':', at) + 1, nullptr, 10);
}

// Whether the first output's current mode has that size.
bool current_mode_is(const std::string& outputs, int width, int height) {
  // The search starts at the current mode so that a width or height standing earlier in the JSON
  // is passed over.
  const std::size_t mode = outputs.find("\"current_mode\"");
  return mode != std::string::npos && number_after(outputs, "width", mode) == width &&
         number_after(outputs, "height", mode) == height;
}

}  // namespace

WaylandCompositor::WaylandCompositor(int width, int height, int refresh_hz)
    : width_(width), height_(height) {
  char directory[] = "/tmp/kelpforge-wayland-XXXXXX";
  if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp");
  directory_ = directory;
  chmod(directory_.c_str(), 0755);  // the compositor's user reads its configuration here
  runtime_dir_ = directory_ + "/run";
  // The runtime folder is for its owner alone, as the XDG rules ask, and so must belong to the
  // user sway runs as; hence the chown below when that is another user.
  if (mkdir(runtime_dir_.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + runtime_dir_);

  uid_t uid = getuid();
  gid_t gid = getgid();
  if (uid == 0) {
    const passwd* user = getpwnam(COMPOSITOR_USER);
    if (user == nullptr) throw std::runtime_error(std::string("no user ") + COMPOSITOR_USER);
    uid = user->pw_uid;
    gid = user->pw_gid;
    if (chown(runtime_dir_.c_str(), uid, gid) != 0) throw std::runtime_error("chown");
  }
  const std::string config = directory_ + "/config";
  std::ofstream(config) << "xwayland disable\n";

  pid_ = fork();
  if (pid_ == 0) {
    // Opened before the change of user, because the folder belongs to the tests' user and the
    // other one could not create the log there.
    redirect_output_to(directory_ + "/sway.log");
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "SWAYSOCK"}) {
      unsetenv(name);
    }
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    setenv("HOME", directory_.c_str(), 1);
    // No screen, graphics card or input device is needed: the output is virtual, drawing is done
    // in software, and starting without devices is allowed.
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    // Groups go first and the user last: once the user id is given up, the process may no longer
    // change its groups.
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
      _exit(126);
    }
    // Set after the change of user, which clears it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  const bool up = wait_until([&] {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped it here, so the id is cleared before the throw and cannot be signalled
      // later.
      pid_ = -1;
      throw std::runtime_error("sway ended at start (status " + std::to_string(status) +
                               "): " + log());
    }
    // A lock file lies beside the socket: wayland-1 is taken, wayland-1.lock is not.
    socket_ = find_entry(runtime_dir_, [](const std::string& name) {
      return name.rfind("wayland-", 0) == 0 && !ends_with(name, ".lock");
    });
    ipc_socket_ = find_entry(runtime_dir_, [](const std::string& name) {
      return name.rfind("sway-ipc.", 0) == 0 && ends_with(name, ".sock");
    });
    return !socket_.empty() && !ipc_socket_.empty();
  });
  if (!up) throw std::runtime_error("sway made no sockets: " + log());
  // swaymsg wants a path, while socket_ stays a bare name, which Wayland clients look up in
  // XDG_RUNTIME_DIR.
  ipc_socket_ = runtime_dir_ + "/" + ipc_socket_;

  std::string outputs;
  if (run_tool({"swaymsg", "-s", ipc_socket_, "-r", "-t", "get_outputs"}, &outputs) != 0) {
    throw std::runtime_error("swaymsg get_outputs failed: " + outputs);
  }
  output_ = string_after(outputs, "name");
  if (output_.empty()) throw std::runtime_error("sway reports no output: " + outputs);
  // 1000, 700 and 30 give "1000x700@30Hz"; with a refresh of 0 the rate is left out and sway
  // chooses.
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (refresh_hz > 0) size += "@" + std::to_string(refresh_hz) + "Hz";
  if (!sway_command("output " + output_ + " mode " + size)) {
    throw std::runtime_error("sway did not take the output size " + size);
  }
  // An accepted command is not taken as proof: the mode is read back until the output reports the
  // size, so later screenshots have it.
  if (!wait_until([&] {
        return run_tool({"swaymsg", "-s", ipc_socket_, "-r", "-t", "get_outputs"}, &outputs) == 0 &&
               current_mode_is(outputs, width, height);
      })) {
    throw std::runtime_error("the output is not " + size + ": " + outputs);
  }
}

// In thousandths of a hertz: 30 Hz reads as 30000. It is -1 when swaymsg fails or no current mode
// is listed, as a search from npos finds nothing.
long WaylandCompositor::refresh_mhz() const {
  std::string outputs;
  if (run_tool({"swaymsg", "-s", ipc_socket_, "-r", "-t", "get_outputs"}, &outputs) != 0) return -1;
  return number_after(outputs, "refresh", outputs.find("\"current_mode\""));
}

// Both processes are ended and reaped before the folder that holds their sockets and the log is
// removed.
WaylandCompositor::~WaylandCompositor() {
  kill_now();
  stop_keyboard();
  std::string remove = "rm -rf '" + directory_ + "'";
  if (std::system(remove.c_str()) != 0) {
    // Left behind in /tmp; nothing else depends on it.
  }
}

// run_tool takes an empty value to mean that the variable is to be unset, so its tools see no
// DISPLAY.
std::map<std::string, std::string> WaylandCompositor::session_environment() const {
  return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime_dir_}, {"DISPLAY", ""}};
}

// SIGKILL leaves sway no chance to say goodbye to its clients, so they meet a broken connection.
// The log stays readable until the destructor.
void WaylandCompositor::kill_now() {
  end_process(pid_);
}

std::string WaylandCompositor::log() const {
  std::ifstream file(directory_ + "/sway.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Returns the tool's exit status, or -1 if the pipe fails or a signal ended the tool. Only
// standard output is collected; error messages are dropped.
int WaylandCompositor::run_tool(const std::vector<std::string>& arguments,
                                std::string* output) const {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(pipe_fds[0]);
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[1]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    for (const auto& [name, value] : session_environment()) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent's copy of the writing end has to go, or the read loop below would wait for an end
  // of file that never comes.
  close(pipe_fds[1]);
  std::string text;
  char chunk[65536];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], chunk, sizeof chunk)) > 0) text.append(chunk, got);
  close(pipe_fds[0]);
  int status = 0;
  // Waited for after reading to the end: a tool with more output than the pipe holds, such as a
  // screenshot, would block while we waited for it.
  waitpid(child, &status, 0);
  if (output != nullptr) *output = std::move(text);
  if (!WIFEXITED(status)) return -1;
  // 127 is what the child returns when exec fails. Throwing keeps a tool that is not installed
  // from looking like a plain "no", for instance in has_window_of.
  if (WEXITSTATUS(status) == 127) throw std::runtime_error(arguments[0] + " could not be run");
  return WEXITSTATUS(status);
}

bool WaylandCompositor::sway_command(const std::string& command) const {
  return run_tool({"swaymsg", "-s", ipc_socket_, command}) == 0;
}

// Pixels come back row by row as 0x00RRGGBB; the result is empty when grim fails or its image is
// not as expected.
std::vector<std::uint32_t> WaylandCompositor::screenshot() const {
  std::string image;
  if (run_tool({"grim", "-o", output_, "-t", "ppm", "-"}, &image) != 0) return {};
  // Binary PPM: "P6", width, height, maximum 255, one whitespace, then RGB bytes.
  std::istringstream header(image);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  header >> magic >> width >> height >> maximum;
  // After the maximum is read the position is at the whitespace, and one more is the first pixel
  // byte. "P6", "640 480" and "255", each with a line end, take 15 bytes: tellg gives 14, start is
  // 15, and the image must hold at least 15 + 921600 bytes.
  const auto start = static_cast<std::size_t>(header.tellg()) + 1;
  const auto count = static_cast<std::size_t>(width) * height;
  if (magic != "P6" || maximum != 255 || image.size() < start + count * 3) return {};
  std::vector<std::uint32_t> pixels(count);
  const auto* rgb = reinterpret_cast<const unsigned char*>(image.data() + start);
  for (std::size_t i = 0; i < count; ++i) {
    pixels[i] = static_cast<std::uint32_t>(rgb[3 * i]) << 16 |
                static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  }
  return pixels;
}

bool WaylandCompositor::has_window_of(pid_t pid) const {
  // A command whose criteria match no window fails.
  return sway_command("[pid=" + std::to_string(pid) + "] nop");
}

// Both criteria must fit the same window, and nop changes nothing, so the exit status alone
// carries the answer.
bool WaylandCompositor::focuses_window_of(pid_t pid) const {
  return sway_command("[pid=" + std::to_string(pid) + " con_id=__focused__] nop");
}

// The outcome is not reported; a caller that depends on the focus polls focuses_window_of
// afterwards.
void WaylandCompositor::focus_window_of(pid_t pid) const {
  sway_command("[pid=" + std::to_string(pid) + "] focus");
}

void WaylandCompositor::request_close(pid_t pid) const {
  // sway's "kill" asks the window to close, as its close binding does.
  sway_command("[pid=" + std::to_string(pid) + "] kill");
}

// Unlike run_tool, leaves wtype running and returns once sway lists a keyboard. One that was there
// before is ended first, so keyboard_ stands for a single process.
void WaylandCompositor::start_keyboard(const std::vector<std::string>& arguments) {
  stop_keyboard();
  keyboard_ = fork();
  if (keyboard_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    redirect_output_to("/dev/null");
    setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("wtype")};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp("wtype", argv.data());
    _exit(127);
  }
  std::string inputs;
  const bool attached = wait_until([&] {
    int status = 0;
    // An early end, such as a failed exec, is reported at once instead of after the whole
    // time-out.
    if (waitpid(keyboard_, &status, WNOHANG) == keyboard_) {
      keyboard_ = -1;
      throw std::runtime_error("wtype ended at once (status " + std::to_string(status) + ")");
    }
    return run_tool({"swaymsg", "-s", ipc_socket_, "-r", "-t", "get_inputs"}, &inputs) == 0 &&
           inputs.find("\"keyboard\"") != std::string::npos;
  });
  if (!attached) throw std::runtime_error("no keyboard attached: " + inputs);
}

// Does nothing while a keyboard process is held, so it may be called repeatedly.
void WaylandCompositor::attach_keyboard() {
  // A keyboard that joins and types nothing for a day.
  if (keyboard_ <= 0) start_keyboard({"-s", "86400000", "-m", "shift"});
}

void WaylandCompositor::attach_keyboard_typing_later(const std::vector<std::string>& keys,
                                                     std::chrono::milliseconds after) {
  // wtype works through its arguments in order, so the pause comes before the keys: Escape after 3
  // s becomes -s 3000 -k Escape. The call itself returns during the pause, once the keyboard is
  // attached.
  std::vector<std::string> arguments{"-s", std::to_string(after.count())};
  for (const std::string& key : keys) {
    arguments.push_back("-k");
    arguments.push_back(key);
  }
  start_keyboard(arguments);
}

// Checks without blocking and reaps wtype if it has ended, which happens after its last key. True
// as well when no keyboard was started.
bool WaylandCompositor::keyboard_gone() {
  int status = 0;
  if (keyboard_ > 0 && waitpid(keyboard_, &status, WNOHANG) == keyboard_) keyboard_ = -1;
  return keyboard_ <= 0;
}

void WaylandCompositor::stop_keyboard() {
  end_process(keyboard_);
}

// Returns after the keys are typed: the idle keyboard is ended, a wtype that pauses 300 ms first
// runs to its end, and an idle one is attached again, since sway gives windows the focus only
// while a keyboard is there.
void WaylandCompositor::type_keys(const std::vector<std::string>& keys) {
  stop_keyboard();
  std::vector<std::string> arguments{"wtype", "-s", "300"};
  for (const std::string& key : keys) {
    arguments.push_back("-k");
    arguments.push_back(key);
  }
  if (run_tool(arguments) != 0) throw std::runtime_error("wtype failed");
  attach_keyboard();
}
