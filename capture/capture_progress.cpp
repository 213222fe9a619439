#include "capture_progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "capture_command_line.h"
#include "temporary_file.h"

namespace {

// Whether the progress line is open on the terminal: a stop ends it, from the
// thread that takes the signal. The line and its state change together under
// the lock, which a stop then keeps to the end, so that no redraw follows its
// newline; it waits a little for the lock, not for ever (a write to a terminal
// stopped by Ctrl+S blocks), and the flag then holds off any later redraw.
std::timed_mutex progress_lock;
bool progress_line_open = false;
std::atomic<bool> progress_stopped = false;

void close_progress_line() {
  if (progress_line_open) {
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    progress_line_open = false;
  }
}

void end_progress_line() {
  const std::lock_guard guard(progress_lock);
  close_progress_line();
}

void stop_progress_line() {
  progress_stopped = true;
  [[maybe_unused]] const bool locked = progress_lock.try_lock_for(std::chrono::milliseconds(200));
  close_progress_line();
}

// The terminal's width: its own, else $COLUMNS, else 80.
int terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const auto columns = whole_number(std::getenv("COLUMNS"), 10000); columns && *columns > 0) {
    return static_cast<int>(*columns);
  }
  return 80;
}

// The stop signals are held from the program's first instruction, before any
// library's initialiser, static constructor or main: one that comes before the
// thread that takes them is started waits for it, rather than ending the run
// with its default action (SIGTERM's 143, SIGQUIT's core dump). An entry of
// .preinit_array, which only a program (not a library) has, runs first of all.
void hold_stop_signals(int, char**, char**) {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&stops, number);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
}
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const hold_stop_signals_first)(int, char**, char**) = hold_stop_signals;

}  // namespace

Progress::Progress(std::uint32_t total, bool quiet)
    : total_(total), shown_(!quiet && isatty(STDERR_FILENO)) {}

void Progress::show(std::uint64_t done) {
  if (!shown_ || ended_) return;
  const bool last = done == total_;
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  // The fields, each dropped whole from the last when the terminal is too
  // narrow for it: the counts, the rate, the time left.
  const bool endless = total_ == 0xffffffffu;
  std::string fields[3];
  char text[64];
  if (endless) {
    std::snprintf(text, sizeof text, "%llu frames", static_cast<unsigned long long>(done));
  } else {
    std::snprintf(text, sizeof text, "%llu/%u frames", static_cast<unsigned long long>(done),
                  total_);
  }
  fields[0] = text;
  if (rate > 0) {
    std::snprintf(text, sizeof text, ", %.1f frames/s", rate);
    fields[1] = text;
  }
  if (rate > 0 && !endless) {
    const auto left = static_cast<unsigned long long>(std::ceil((total_ - done) / rate));
    std::snprintf(text, sizeof text, ", %llu:%02llu left", left / 60, left % 60);
    fields[2] = text;
  }
  const int room = terminal_columns() - 1;
  std::string counts;
  for (const std::string& field : fields) {
    if (counts.size() + field.size() > static_cast<std::size_t>(std::max(room, 0))) break;
    counts += field;
  }
  const int length = static_cast<int>(counts.size());
  // The bar takes what the counts leave, up to 40; with less than 10, none.
  const int bar = endless ? 0 : std::min(40, room - length - 3);
  std::string line = "\r";
  if (bar >= 10) {
    const int filled = static_cast<int>(done * bar / total_);
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar - filled), ' ');
    line += "] ";
  }
  line += counts;
  // No remains of a longer line before; at the end, the line is closed.
  line += last ? "\033[K\n" : "\033[K";
  bool broken_pipe = false;
  {
    const std::lock_guard guard(progress_lock);
    if (progress_stopped) return;
    broken_pipe = write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EPIPE;
    progress_line_open = !last && !broken_pipe;
  }
  if (broken_pipe && !ignored_at_start(SIGPIPE)) stop_for(SIGPIPE);
  if (last || broken_pipe) ended_ = true;
}

void Progress::interrupt() {
  if (shown_ && !ended_) end_progress_line();
  ended_ = true;
}

void stop_on_signals() {
  remove_temporaries_on_stop(stop_progress_line);
}

void remove_what_killed_runs_left(const std::string& folder) {
  if (const int removed = remove_abandoned_temporaries(folder); removed > 0) {
    std::fprintf(stderr,
                 "kelpforge-capture: removed %d hidden .kelpforge-XXXXXX file%s that a run "
                 "stopped by SIGKILL left in %s\n",
                 removed, removed == 1 ? "" : "s", folder.c_str());
  }
}

int failed(Progress& progress, const std::string& error) {
  // A reader that went away: the run ends as SIGPIPE would end it, quietly,
  // unless SIGPIPE is ignored, as seq and ffmpeg then say "Broken pipe".
  const std::string broken = std::strerror(EPIPE);
  if (error.size() >= broken.size() &&
      error.compare(error.size() - broken.size(), broken.size(), broken) == 0 &&
      !ignored_at_start(SIGPIPE)) {
    stop_for(SIGPIPE);
  }
  progress.interrupt();
  std::fprintf(stderr, "kelpforge-capture: %s\n", error.c_str());
  return 1;
}
