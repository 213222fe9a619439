/*
 * Starts a Windows program under wine in a child process, follows it until it is reaped, and works
 * out which frames it can have drawn. The constructor reads the clock just before it forks; that
 * reading and one the caller takes after a screenshot bound the search in frames_matching.
 * running() collects the exit status without blocking, wait_for_exit polls it, and the destructor
 * goes by the flag it leaves. A screenshot passes through placement_on and frame_on_screen, which
 * undo the scaling, before it is compared with frames drawn afresh.
 */
#include "wine_program.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "demo_frames.h"
#include "texture.h"

std::string wine_prefix() {
  // A variable that is set but empty counts as unset.
  const char* named = std::getenv("KELPFORGE_E2E_WINEPREFIX");
  return named != nullptr && *named != '\0' ? named : WINDOWS_BUILD + "/wineprefix-e2e";
}

std::uint64_t raw_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  // Widened before the multiplication, so the reading does not wrap at 32 bits; 12 s and 345678901
  // ns give 12345.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

namespace {

// Runs a command with the prefix's environment and waits for it.
void run_in_prefix(const std::vector<std::string>& command) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("WINEPREFIX", wine_prefix().c_str(), 1);
    // The child leaves by _exit, which skips the exit handlers and the stdio buffers it copied
    // from the test.
    if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // Reaps the child; its status is not looked at, so a failing command does not stop a test.
  waitpid(pid, &status, 0);
}

}  // namespace

void end_wineserver() {
  // -k ends the server and -w then blocks until it is gone, hence the order.
  run_in_prefix({"wineserver", "-k"});
  run_in_prefix({"wineserver", "-w"});
}

WineProgram::WineProgram(const XServer* server, const std::string& program,
                         const std::vector<std::string>& arguments) {
  char folder[] = "/tmp/kelpforge-wine-e2e-XXXXXX";
  if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = folder;
  end_wineserver();
  // Taken after the old wineserver is gone, to keep the interval short, and before the fork, so
  // that no reading the program makes can be earlier.
  launched_ms_ = raw_clock_ms();
  pid_ = fork();
  if (pid_ == 0) {
    // Has the kernel kill the program if the test dies before its destructor runs; the setting
    // outlasts execv.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string output = folder_ + "/output";
    if (std::freopen(output.c_str(), "w", stdout) == nullptr) _exit(126);
    // Both streams share one open file and its offset, so neither overwrites the other.
    dup2(fileno(stdout), STDERR_FILENO);
    setenv("WINEPREFIX", wine_prefix().c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // An empty load order disables both libraries, so wine does not stop to offer Mono or Gecko
    // for a new prefix.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    unsetenv("WAYLAND_DISPLAY");
    // A session's runtime folder of its own, with no compositor in it: wine 10
    // looks for a Wayland one there first, and without the folder libwayland
    // complains on stderr.
    const std::string runtime = folder_ + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (server != nullptr) {
      setenv("DISPLAY", server->name().c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    // Without address-space randomisation, as every wine start in the tests: now
    // and then something sits where wine maps its shared user data, and the
    // program ends at once. Where the system refuses, wine starts as it is.
    personality(ADDR_NO_RANDOMIZE);
    std::vector<char*> argv = {const_cast<char*>(KELPFORGE_WINE64),
                               const_cast<char*>(program.c_str())};
    for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(KELPFORGE_WINE64, argv.data());
    _exit(127);
  }
}

WineProgram::~WineProgram() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  end_wineserver();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);  // the output and the runtime folder
}

int WineProgram::wait_for_exit(std::chrono::milliseconds limit) {
  // The outcome is read from exited_ and status_, which the polling of running() has set.
  wait_until([&] { return !running(); }, limit);
  return exited_ ? status_ : -1;
}

bool WineProgram::running() {
  if (exited_) return false;
  int status = 0;
  // Gives 0 while the child runs. The status can be collected once, which is why exited_ guards
  // the call; -2 for a signal lies outside the exit codes 0 to 255.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  return !exited_;
}

std::string WineProgram::output() const {
  std::ifstream file(folder_ + "/output");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Placement placement_on(int width, int height) {
  // On 1024 x 768 both quotients are 3, so the frame takes 960 x 720 with 32 columns left and 24
  // rows above.
  const int factor = std::max(1, std::min(width / 320, height / 240));
  return {factor, (width - 320 * factor) / 2, (height - 240 * factor) / 2};
}

std::vector<std::uint32_t> frame_on_screen(const std::vector<std::uint32_t>& screen, int width,
                                           int height) {
  const Placement at = placement_on(width, height);
  std::vector<std::uint32_t> frame(SCREEN_PIXELS);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // On 1024 x 768, frame pixel (10, 5) comes from column 32 + 30 = 62 of row 24 + 15 = 39.
      frame[y * 320 + x] = screen[static_cast<std::size_t>(at.top + y * at.factor) * width +
                                  at.left + x * at.factor];
    }
  }
  return frame;
}

bool shows_a_frame(const XServer& server) {
  const std::vector<std::uint32_t> frame =
      frame_on_screen(server.screenshot(), server.width(), server.height());
  return std::any_of(frame.begin(), frame.end(), [](std::uint32_t pixel) { return pixel != 0; });
}

std::vector<Match> frames_matching(const std::vector<std::uint32_t>& frame, std::uint64_t first,
                                   std::uint64_t last) {
  std::set<std::uint32_t> seeds;
  for (std::uint64_t ms = first; ms <= last; ++ms) {
    seeds.insert(texture_seed(static_cast<std::uint32_t>(ms)));
  }
  std::vector<Match> matches;
  for (const std::uint32_t seed : seeds) {
    DemoFrames demo(seed);
    std::set<std::pair<std::int32_t, std::int32_t>> tried;
    for (std::uint64_t ms = first; ms <= last; ++ms) {
      const auto reading = static_cast<std::uint32_t>(ms);
      const FrameOffsets offsets = offsets_at(reading);
      // Readings with the same offsets give the same frame for one seed, so it is drawn once and a
      // match carries the earliest of them.
      if (!tried.insert({offsets.ANGLESHIFT, offsets.DEPTHSHIFT}).second) continue;
      const FrameBuffer& drawn = demo.at(reading, draw_tunnel_reference);
      if (std::equal(std::begin(drawn), std::end(drawn), frame.begin())) {
        matches.push_back({seed, reading, offsets});
      }
    }
  }
  return matches;
}
