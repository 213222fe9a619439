/*
 * Runs the X servers and demo processes that the end-to-end tests look at, and works out what the
 * screen should show. XServer forks an Xvfb and keeps one connection to it, through which it finds
 * windows, sends input and takes screenshots. Demo forks the program with its output going to a
 * file and a shared memory block for observations; the server has to exist first, since its name
 * goes into the demo's DISPLAY. wait_until is the polling loop under most of the waiting.
 * expected_screen builds the reference picture, and count_differences compares two pictures pixel
 * by pixel.
 */
#include "harness.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "demo_frames.h"
#include "texture.h"

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // One last look after the deadline: the sleep may have overrun it while the condition came
    // true.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

namespace {

// Windows come and go while the tests look at them (SDL makes short-lived ones
// while it starts); a request about a window that just vanished is no failure.
int ignore_x_errors(Display*, XErrorEvent*) {
  // Xlib's default handler would end the whole test process. With this one a failed request shows
  // only in its return value, so callers have to check that.
  return 0;
}

// In a child just forked: it must not outlive a test that dies on the way.
void die_with_parent() {
  // The setting survives exec but is not inherited through fork, so each child has to make this
  // call itself.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void redirect_output(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Both streams share one open file and thus one write position, so their output is interleaved
  // and neither overwrites the other.
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

}  // namespace

// Forks Xvfb, optionally behind a launcher command, and lets it choose a free display number,
// which comes back through a pipe. That way servers can run side by side without agreeing on
// numbers. Throws if no number arrives or the connection fails.
XServer::XServer(int width, int height, int depth, const std::vector<std::string>& launcher,
                 const std::vector<std::string>& options)
    : width_(width), height_(height) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    die_with_parent();
    close(ready[0]);
    redirect_output("/dev/null");
    // The write end stays open across exec, and Xvfb is told its descriptor number.
    const std::string fd = std::to_string(ready[1]);
    const std::string screen =
        std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> command = launcher;
    for (const char* argument : {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                 "-nolisten", "tcp", "-noreset"}) {
      command.emplace_back(argument);
    }
    command.insert(command.end(), options.begin(), options.end());
    // Filled only once the command is complete, because adding strings to the vector could move
    // them and leave these pointers dangling.
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its copy of the write end; otherwise a server that dies early would not
  // produce end of file, and the read loop would sit out its timeout.
  close(ready[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  // Reads byte by byte up to the newline, waiting at most 10 seconds for each byte. A server that
  // writes "7" and a newline becomes display ":7".
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
  XSetErrorHandler(ignore_x_errors);
  connection_ = XOpenDisplay(name_.c_str());
  if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + name_);
}

XServer::~XServer() {
  kill_now();
}

void XServer::launch_window_manager() {
  window_manager_ = fork();
  if (window_manager_ == 0) {
    die_with_parent();
    redirect_output("/dev/null");
    // Set in the child only, so the test process keeps its own DISPLAY.
    setenv("DISPLAY", name_.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
}

// Launches the manager and waits until it has framed a small probe window. Returns false if that
// does not happen within wait_until's default limit.
bool XServer::start_window_manager() {
  launch_window_manager();
  // A window manager announces itself (_NET_SUPPORTING_WM_CHECK) before it
  // manages anything, so ready means: a window mapped now is taken into a frame
  // of the manager's and shown.
  const Window probe =
      XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(connection_, probe);
  XSync(connection_, False);
  const bool managed = wait_until([&] {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(connection_, probe, &root, &parent, &children, &count)) return false;
    XFree(children);
    XWindowAttributes attributes{};
    // A managed window has been moved from the root into a frame, so its parent is no longer the
    // root; it must also be viewable, as the frame may be mapped later.
    return parent != root && XGetWindowAttributes(connection_, probe, &attributes) &&
           attributes.map_state == IsViewable;
  });
  XDestroyWindow(connection_, probe);
  XSync(connection_, False);
  return managed;
}

void XServer::swallow_map_requests() const {
  // With this mask on the root, another client's request to map a top-level window arrives here as
  // an event instead of being carried out. Nothing answers it, so the window stays unmapped. X
  // lets only one client hold the mask, so this does not go together with a running window
  // manager.
  XSelectInput(connection_, DefaultRootWindow(connection_), SubstructureRedirectMask);
  XSync(connection_, False);
}

// Takes down the manager, then the connection, then the server. The connection closes while the
// server still lives, because Xlib ends the process when it finds its server gone. Each field is
// reset, so the destructor can follow an explicit call without harm.
void XServer::kill_now() {
  if (window_manager_ > 0) {
    kill(window_manager_, SIGKILL);
    waitpid(window_manager_, nullptr, 0);
  }
  window_manager_ = -1;
  if (connection_ != nullptr) XCloseDisplay(connection_);
  connection_ = nullptr;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

std::vector<std::uint32_t> XServer::screenshot() const {
  XImage* image = XGetImage(connection_, DefaultRootWindow(connection_), 0, 0, width_, height_,
                            AllPlanes, ZPixmap);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // Stored row by row from the top left, with only the low 24 bits of each pixel kept.
      pixels[static_cast<std::size_t>(y) * width_ + x] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
    }
  }
  XDestroyImage(image);
  return pixels;
}

namespace {

// Searches depth first and returns the first viewable window with exactly this title, or 0. A
// window that is not viewable is skipped with everything inside it. Depth counts the levels below
// the direct children: with 2, the root's children, grandchildren and great-grandchildren are
// looked at.
Window find_viewable(Display* connection, Window under, const std::string& title, int depth,
                     const std::function<std::string(Window)>& title_of) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(connection, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(connection, children[i], &attributes) ||
          attributes.map_state != IsViewable) {
        continue;
      }
      if (title_of(children[i]) == title) {
        found = children[i];
      } else if (depth > 0) {
        found = find_viewable(connection, children[i], title, depth - 1, title_of);
      }
    }
    XFree(children);
  }
  return found;
}

}  // namespace

Window XServer::find_window(const std::string& title) const {
  // A window manager puts each window inside a frame or two of its own.
  return find_viewable(connection_, DefaultRootWindow(connection_), title, 2,
                       [&](Window window) { return title_of(window); });
}

std::array<int, 4> XServer::geometry_on_screen(Window window) const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(connection_, window, &attributes);
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a manager's frame, so the
  // window's own corner is translated to root coordinates instead.
  XTranslateCoordinates(connection_, window, DefaultRootWindow(connection_), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::string XServer::title_of(Window window) const {
  char* name = nullptr;
  std::string title;
  if (XFetchName(connection_, window, &name) && name != nullptr) title = name;
  XFree(name);
  return title;
}

void XServer::press_key(const char* keysym_name) const {
  // Key events carry keycodes, so the named keysym is looked up in the server's current keyboard
  // mapping.
  const KeyCode code = XKeysymToKeycode(connection_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(connection_, code, True, CurrentTime);
  XTestFakeKeyEvent(connection_, code, False, CurrentTime);
  // Returns only after the server has processed the press and the release.
  XSync(connection_, False);
}

void XServer::request_close(Window window) const {
  // What a window manager sends when the user closes the window.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window, whatever
  // events that client selected.
  XSendEvent(connection_, window, False, NoEventMask, &event);
  XSync(connection_, False);
}

// Counts the cursor as hidden when every pixel of its image has zero alpha, since a program may
// hide it by setting a blank image. If no image can be had, the answer is false.
bool XServer::cursor_hidden() const {
  XFixesCursorImage* cursor = XFixesGetCursorImage(connection_);
  if (cursor == nullptr) return false;
  bool transparent = true;
  for (int i = 0; i < cursor->width * cursor->height; ++i) {
    // The shift binds tighter than the mask. Pixels are held in longs, so the mask keeps just the
    // alpha byte: 0x80ffffff gives 0x80, which is visible.
    transparent &= (cursor->pixels[i] >> 24 & 0xff) == 0;
  }
  XFree(cursor);
  return transparent;
}

void XServer::set_screen_saver_timeout(int seconds) const {
  // A timeout of 0 switches the saver off; the interval of 0 turns off periodic changes of its
  // pattern.
  XSetScreenSaver(connection_, seconds, 0, DontPreferBlanking, AllowExposures);
  XSync(connection_, False);
}

bool XServer::screen_saver_on() const {
  XScreenSaverInfo info{};
  XScreenSaverQueryInfo(connection_, DefaultRootWindow(connection_), &info);
  return info.state == ScreenSaverOn;
}

Window XServer::steal_focus() {
  const Window other =
      XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), 0, 0, 16, 16, 0, 0, 0);
  XMapRaised(connection_, other);
  XSync(connection_, False);
  // X refuses focus to a window that is not viewable, and the error handler would hide that
  // refusal, so the mapping is awaited first.
  wait_until([&] {
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection_, other, &attributes) &&
           attributes.map_state == IsViewable;
  });
  give_focus(other);
  return other;
}

void XServer::give_focus(Window window) const {
  // Should the window go away, focus falls back to whichever window is under the pointer.
  XSetInputFocus(connection_, window, RevertToPointerRoot, CurrentTime);
  XSync(connection_, False);
}

// Prepares a private folder with the shared observation file, then forks and executes the program.
// The clock and hold settings are written before the fork, so the program finds them in place from
// its first instruction.
Demo::Demo(const Options& options) {
  char directory[] = "/tmp/kelpforge-e2e-XXXXXX";
  if (mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp");
  directory_ = directory;
  const std::string shared_path = directory_ + "/observation";
  const int fd = open(shared_path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ftruncate(fd, sizeof(DemoObservation)) != 0) throw std::runtime_error("shared");
  void* map = mmap(nullptr, sizeof(DemoObservation), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) throw std::runtime_error("mmap");
  observation_ = new (map) DemoObservation{};
  observation_->clock_ms = options.clock_ms;
  observation_->hold_start = options.hold_start ? 1 : 0;

  const std::string output_path = directory_ + "/output";
  pid_ = fork();
  if (pid_ == 0) {
    die_with_parent();
    // Cleared before the options are applied, so a test can still choose a driver through its
    // environment.
    unsetenv("SDL_VIDEODRIVER");
    for (const auto& [name, value] : options.environment) {
      // An empty value means that the variable is removed, not set to an empty string.
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    if (options.preload) {
      setenv("LD_PRELOAD", KELPFORGE_INTERPOSER, 1);
      setenv(OBSERVATION_VARIABLE, shared_path.c_str(), 1);
    }
    redirect_output(output_path.c_str());
    std::vector<char*> argv{const_cast<char*>(options.program.c_str())};
    for (const std::string& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(options.program.c_str(), argv.data());
    _exit(127);
  }
}

Demo::~Demo() {
  // Once the process has been reaped its pid may belong to another one, so it is killed only while
  // it still counts as running.
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  munmap(observation_, sizeof(DemoObservation));
  std::remove((directory_ + "/observation").c_str());
  std::remove((directory_ + "/output").c_str());
  // rmdir removes only an empty folder, so both files go first.
  rmdir(directory_.c_str());
}

bool Demo::running() {
  if (exited_) return false;
  int status = 0;
  // A process can be reaped only once, so its result is stored here and later calls answer from
  // exited_. Death by a signal is recorded as status -2, with the signal's number kept apart.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return !exited_;
}

// Returns the program's exit code, -2 if a signal ended it, or -1 if it outlasted the limit and
// was killed here.
int Demo::wait_for_exit(std::chrono::milliseconds limit) {
  if (!wait_until([&] { return !running(); }, limit)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
    return -1;
  }
  return status_;
}

void Demo::send_signal(int signal) const {
  if (!exited_) kill(pid_, signal);
}

// The memory that a leak grows: the process's own anonymous pages and its
// shared-memory segments. Pages of the libraries' files are left out: a display
// driver faults in more of its code as it meets new paths, which leaks nothing.
long Demo::resident_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  long kib = 0;
  while (std::getline(status, line)) {
    // The number starts after the 8 characters of "RssAnon:"; stol skips the blanks before it and
    // stops at the unit. Without such lines the total stays 0.
    if (line.rfind("RssAnon:", 0) == 0) kib += std::stol(line.substr(8));
    if (line.rfind("RssShmem:", 0) == 0) kib += std::stol(line.substr(9));
  }
  return kib;
}

// Opens the file afresh on each call, so it can be used while the demo is still writing.
std::string Demo::output() const {
  std::ifstream file(directory_ + "/output");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::uint32_t> expected_screen(std::uint64_t start_ms, std::uint64_t frame_ms,
                                           int screen_width, int screen_height) {
  // The program reads the clock as a 32-bit count.
  DemoFrames demo(texture_seed(static_cast<std::uint32_t>(start_ms)));
  const FrameBuffer& frame = demo.at(static_cast<std::uint32_t>(frame_ms), draw_tunnel_reference);

  // The largest whole factor at which 320 x 240 fits, but at least 1. For 800 x 600 that is min(2,
  // 2) = 2, leaving borders of 80 at the left and 60 at the top. On a smaller screen the borders
  // turn negative and the middle of the frame is shown.
  const int factor = std::max(1, std::min(screen_width / 320, screen_height / 240));
  const int left = (screen_width - 320 * factor) / 2;
  const int top = (screen_height - 240 * factor) / 2;
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(screen_width) * screen_height, 0);
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const int fx = (x - left) / factor;
      const int fy = (y - top) / factor;
      // Division rounds toward zero, so with a border of 80 and factor 2, x = 79 also gives fx =
      // 0; comparing x with left keeps the border black.
      if (x >= left && y >= top && fx < 320 && fy < 240) {
        screen[static_cast<std::size_t>(y) * screen_width + x] = frame[fy * 320 + fx];
      }
    }
  }
  return screen;
}

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// Compares the part both pictures have and adds one if their sizes differ, so 0 means identical.
// The width serves only to turn an index into a position: with 320, index 645 is (5, 2). The text
// in first is left untouched if no pixel differs.
std::size_t count_differences(const std::vector<std::uint32_t>& actual,
                              const std::vector<std::uint32_t>& expected, int width,
                              std::string* first) {
  std::size_t differences = 0;
  for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (differences++ == 0 && first != nullptr) {
      std::ostringstream where;
      where << "first at (" << i % width << ", " << i / width << "): shown " << std::hex
            << actual[i] << ", expected " << expected[i];
      *first = where.str();
    }
  }
  return differences + (actual.size() != expected.size() ? 1 : 0);
}
