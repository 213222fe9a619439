/*
 * Supports end-to-end tests of a screen saver from outside its process: it creates X windows,
 * reads back their pixels and compares them with pictures rendered here, and it inspects processes
 * and shared memory through /proc. WindowHost owns one X connection that its window calls share,
 * and each call that changes a window ends in XSync, so another client sees the change once the
 * call returns. The process queries rest on one parser of /proc/PID/stat. The last function works
 * backwards, from a captured screen to a clock reading that would produce it.
 */
#include "saver_harness.h"

#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "animation.h"
#include "demo_frames.h"
#include "frame_placement.h"
#include "texture.h"

// Uses the two-argument form of DemoFrames::at with draw_tunnel_reference, while
// find_shown_reading searches with the one-argument form and calls this only to confirm a match.
// The result is row by row, width * height pixels, the layout WindowHost::pixels returns.
std::vector<std::uint32_t> expected_saver_picture(std::uint32_t seed, std::uint32_t frame_ms,
                                                  int width, int height) {
  DemoFrames demo(seed);
  const FrameBuffer& frame = demo.at(frame_ms, draw_tunnel_reference);
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
  paint_placed_frame(frame, 320, 240, fitted_frame_rect(width, height, 320, 240), picture.data(),
                     width, height, width);
  return picture;
}

WindowHost::WindowHost(const XServer& server) {
  connection_ = XOpenDisplay(server.name().c_str());
  if (connection_ == nullptr) throw std::runtime_error("cannot connect to " + server.name());
}

// Closing the connection also makes the server destroy the windows created through it, since the
// default close-down mode is left in place. Window ids handed out earlier are therefore dead once
// the host is gone.
WindowHost::~WindowHost() {
  if (connection_ != nullptr) XCloseDisplay(connection_);
}

Window WindowHost::make_window(int x, int y, int width, int height, bool alpha,
                               std::uint32_t background) {
  const int screen = DefaultScreen(connection_);
  XVisualInfo visual{};
  // Only the alpha case needs a search; otherwise the window takes the root's depth and visual
  // through CopyFromParent.
  if (alpha && !XMatchVisualInfo(connection_, screen, 32, TrueColor, &visual)) {
    throw std::runtime_error("the server has no 32-bit TrueColor visual");
  }
  XSetWindowAttributes attributes{};
  // Both of Xvfb's visuals lay out red, green and blue as 0x00RRGGBB.
  attributes.background_pixel = alpha ? 0xff000000u | background : background;
  // A window whose depth differs from its parent's cannot inherit the parent's border or colormap:
  // without an explicit border pixel and a colormap for its own visual, XCreateWindow fails with
  // BadMatch.
  attributes.border_pixel = 0;
  attributes.override_redirect = True;  // no window manager's hand on its place or size
  unsigned long mask = CWBackPixel | CWBorderPixel | CWOverrideRedirect;
  if (alpha) {
    attributes.colormap =
        XCreateColormap(connection_, RootWindow(connection_, screen), visual.visual, AllocNone);
    mask |= CWColormap;
  }
  const Window window = XCreateWindow(connection_, RootWindow(connection_, screen), x, y,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      0, alpha ? 32 : CopyFromParent, InputOutput,
                                      alpha ? visual.visual : CopyFromParent, mask, &attributes);
  XMapRaised(connection_, window);
  XSync(connection_, False);
  return window;
}

// An InputOnly window has no pixels, so X demands depth 0 and border width 0, and pixels() cannot
// read it.
Window WindowHost::make_input_only_window(int width, int height) {
  XSetWindowAttributes attributes{};
  const Window window =
      XCreateWindow(connection_, DefaultRootWindow(connection_), 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  XMapWindow(connection_, window);
  XSync(connection_, False);
  return window;
}

void WindowHost::resize(Window window, int width, int height) {
  XResizeWindow(connection_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(connection_, False);
}

void WindowHost::unmap(Window window) {
  XUnmapWindow(connection_, window);
  XSync(connection_, False);
}

void WindowHost::destroy(Window window) {
  XDestroyWindow(connection_, window);
  XSync(connection_, False);
}

// Returns an empty vector when the attributes or the image cannot be had, so callers must not
// assume width * height entries. The size comes from the server at the time of the call, which
// picks up an earlier resize.
std::vector<std::uint32_t> WindowHost::pixels(Window window) const {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(connection_, window, &attributes)) return {};
  XImage* image = XGetImage(connection_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  // Bits above the window's depth carry no colour and would spoil comparisons. Depth 24 gives
  // 0x00ffffff; depth 32 keeps the alpha byte and needs its own case, because shifting a 32-bit
  // value by 32 is undefined.
  const std::uint32_t mask =
      attributes.depth >= 32 ? 0xffffffffu : (std::uint32_t{1} << attributes.depth) - 1;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(attributes.width) * attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      pixels[static_cast<std::size_t>(y) * attributes.width + x] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & mask;
    }
  }
  XDestroyImage(image);
  return pixels;
}

std::vector<std::string> WindowHost::properties(Window window) const {
  int count = 0;
  Atom* atoms = XListProperties(connection_, window, &count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char* name = XGetAtomName(connection_, atoms[i]);
    names.emplace_back(name);
    XFree(name);
  }
  XFree(atoms);
  // Sorted so that a comparison does not depend on the order in which the server lists properties.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the window afresh on each attempt and overwrites *why each time, so after a timeout it
// describes the last attempt, not the first. why must not be null, and it is written on success
// too.
bool wait_for_picture(const WindowHost& host, Window window,
                      const std::vector<std::uint32_t>& expected, int width, std::string* why,
                      std::chrono::milliseconds limit) {
  std::size_t differences = 0;
  const bool shown = wait_until(
      [&] {
        std::string first;
        differences = count_differences(host.pixels(window), expected, width, &first);
        *why = std::to_string(differences) + " pixels differ, " + first;
        return differences == 0;
      },
      limit);
  return shown;
}

namespace {

// The fields of /proc/PID/stat after the command's name, which may hold spaces
// and parentheses itself: field 3 (the state) is element 0.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  // The last parenthesis ends the name: "42 (a) b) S 7" yields "S", "7". A process that is gone
  // leaves the line empty, and the empty result is what the callers test for.
  const auto end_of_name = line.rfind(')');
  std::vector<std::string> fields;
  if (end_of_name == std::string::npos) return fields;
  std::istringstream rest(line.substr(end_of_name + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

SharedSegments shared_segments_of(pid_t pid) {
  // key shmid perms size cpid lpid ...; perms carries SHM_DEST (01000) once the
  // segment is marked for removal.
  std::ifstream file("/proc/sysvipc/shm");
  std::string line;
  // Skips the heading line.
  std::getline(file, line);
  SharedSegments found;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    long key = 0;
    long id = 0;
    std::string perms;
    unsigned long long size = 0;
    long creator = 0;
    fields >> key >> id >> perms >> size >> creator;
    // Matches the creator, so segments that the process merely attached to are not counted.
    if (creator != pid) continue;
    ++found.existing;
    // The column is printed in octal: "1600" has the 01000 bit and counts as marked, "600" does
    // not.
    if ((std::stoul(perms, nullptr, 8) & 01000u) == 0) ++found.unmarked;
  }
  return found;
}

int nice_of(pid_t pid) {
  const auto fields = stat_fields(pid);
  // Element 16 is field 19, as the list starts at field 3. The fallback 999 lies outside the nice
  // range of -20 to 19, so it cannot pass for a real value.
  return fields.size() > 16 ? std::stoi(fields[16]) : 999;  // field 19
}

pid_t parent_of(pid_t pid) {
  const auto fields = stat_fields(pid);
  return fields.size() > 1 ? std::stoi(fields[1]) : -1;  // field 4
}

// A zombie still has a stat entry, so the state must be checked as well as the entry's existence.
bool process_alive(pid_t pid) {
  const auto fields = stat_fields(pid);
  return !fields.empty() && fields[0] != "Z" && fields[0] != "X";
}

namespace {

// Climbs from each process through its parents until it meets the ancestor, which is itself not
// included. The climb also ends at process 1 or when a parent has vanished, as parent_of then
// gives -1.
std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // Names that are not numbers, such as "self", become 0 here.
    if (pid <= 0) continue;
    for (pid_t up = parent_of(pid); up > 1; up = parent_of(up)) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

}  // namespace

// program must equal the resolved path of the executable, not a symbolic link to it. The first
// match in /proc order wins.
pid_t find_descendant(pid_t ancestor, const std::string& program) {
  for (const pid_t pid : descendants_of(ancestor)) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the length bounds the string.
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == program &&
        process_alive(pid)) {
      return pid;
    }
  }
  return -1;
}

void kill_process_tree(pid_t pid) {
  // To kill(), 0 means the caller's own process group and -1 nearly every process it may signal,
  // so a failed fork or search result must stop here.
  if (pid <= 0) return;
  // Listed before the parent goes: its orphans would be parented elsewhere.
  const auto below = descendants_of(pid);
  kill(pid, SIGKILL);
  for (const pid_t child : below) kill(child, SIGKILL);
  // Reaps pid only if it is the caller's own child; deeper descendants are left to whichever
  // process inherits them.
  waitpid(pid, nullptr, 0);
}

// Counts time spent suspended as well. The cast keeps the low 32 bits, so the value wraps after
// about 49.7 days of uptime.
std::uint32_t boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// Tries each seed that a start within the inclusive range could give, and for each seed every
// distinct frame in that range. The result is the earliest reading of a run with equal shifts, so
// it may lie before the moment really drawn.
std::optional<std::uint32_t> find_shown_reading(const std::vector<std::uint32_t>& screen, int width,
                                                int height, std::uint32_t from_ms,
                                                std::uint32_t to_ms) {
  // The frame as the screen shows it, one pixel per frame pixel: the whole
  // screen is compared once a reading's frame matches this.
  const FrameRect rect = fitted_frame_rect(width, height, 320, 240);
  const int factor = rect.width / 320;
  // A rect narrower than 320 has dropped frame pixels, so the frame cannot be recovered from it.
  if (factor < 1) return std::nullopt;
  std::vector<std::uint32_t> shown(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Takes the top left pixel of each enlarged block: with a factor of 4, frame pixel (2, 1)
      // lies 8 columns and 4 rows from the rect's corner.
      shown[y * 320 + x] =
          screen[static_cast<std::size_t>(rect.top + y * factor) * width + rect.left + x * factor];
    }
  }
  // Differs from the first seed by construction, so the first pass is not skipped.
  std::uint32_t previous_seed = texture_seed(from_ms) + 1;
  for (std::uint32_t start = from_ms; start <= to_ms; ++start) {
    const std::uint32_t seed = texture_seed(start);
    if (seed == previous_seed) continue;
    previous_seed = seed;
    DemoFrames demo(seed);
    FrameOffsets last{0, 1000, -1};
    for (std::uint32_t reading = from_ms; reading <= to_ms; ++reading) {
      const FrameOffsets offsets = offsets_at(reading);
      // Neighbouring readings with the same two shifts are treated as one frame, which saves
      // drawing it again.
      if (offsets.ANGLESHIFT == last.ANGLESHIFT && offsets.DEPTHSHIFT == last.DEPTHSHIFT) continue;
      last = offsets;
      const FrameBuffer& frame = demo.at(reading);
      if (!std::equal(shown.begin(), shown.end(), frame)) continue;
      // The sampled pixels ignore the rest of each block and the area around the rect; this full
      // comparison covers them.
      if (screen == expected_saver_picture(seed, reading, width, height)) return reading;
    }
  }
  return std::nullopt;
}
