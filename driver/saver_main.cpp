// kelpforge-tunnel-saver: the tunnel as a screen saver in XScreenSaver's sense.
// It draws the demo's frames into the window it is given, one per frame period,
// sleeping in between, until the window goes or a signal tells it to stop.
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../platform/clock.h"
#include "../platform/fpenv.h"
#include "../platform/x11_saver/saver_window.h"
#include "saver_options.h"
#include "scene.h"

namespace {

// XScreenSaver and xsecurelock stop a saver with SIGTERM and nothing harder; a
// terminal gives SIGINT or SIGHUP. The handler only notes the signal: the loop
// sees it before its next frame, or at once while it sleeps, and once the
// window is given back the saver dies of that signal, as Unix programs do, so
// its parent learns why it ended (XScreenSaver logs an exit status of 0 after
// its SIGTERM as abnormal).
volatile sig_atomic_t stop_requested = 0;  // the signal's number

void on_stop_signal(int signal) {
  stop_requested = signal;
}

const int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a signal ends the sleep it arrives in
  for (int signal : STOP_SIGNALS) sigaction(signal, &action, nullptr);
}

std::uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// Sleeps until `deadline`, an event from the display or a stop signal, whichever
// comes first. The stop signals are held back from the flag's test until the
// sleep begins, so one that arrives in between still cuts the sleep short.
void wait_until(std::uint64_t deadline) {
  sigset_t stops;
  sigset_t before;
  sigemptyset(&stops);
  for (int signal : STOP_SIGNALS) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &before);
  const std::uint64_t now = monotonic_ns();
  if (!stop_requested && now < deadline) {
    const std::uint64_t left = deadline - now;
    const timespec timeout{static_cast<time_t>(left / 1000000000u),
                           static_cast<long>(left % 1000000000u)};
    pollfd connection{saver_window_connection(), POLLIN, 0};
    ppoll(&connection, 1, &timeout, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = parse_saver_options(std::vector<std::string>(argv + 1, argv + argc),
                                           std::getenv("XSCREENSAVER_WINDOW"), &error);
  if (!options) {
    std::fprintf(stderr, "kelpforge-tunnel-saver: %s\n%s\n", error.c_str(), SAVER_USAGE);
    return 1;
  }
  if (options->help) {
    std::printf("%s\n", SAVER_USAGE);
    return 0;
  }

  reset_floating_point_environment();
  catch_stop_signals();
  error = saver_window_open(options->target, options->window_id, options->geometry,
                            options->connection);
  if (!error.empty()) {
    std::fprintf(stderr, "kelpforge-tunnel-saver: %s\n", error.c_str());
    return 1;
  }
  build_scene();

  // Frames fall due one period apart; after one shown late, the next falls due a
  // period later rather than at once, so a hiccup never bunches frames up.
  std::uint64_t due = monotonic_ns();
  FrameRate rate;
  while (!stop_requested && saver_window_poll()) {
    const std::uint64_t now = monotonic_ns();
    if (now >= due) {
      saver_window_present(draw_scene(clock_milliseconds()));
      if (options->show_fps) {
        if (const auto reading = rate.frame_shown(now)) saver_window_show_rate(*reading);
      }
      due += options->frame_period_ns;
      if (due < now) due = now + options->frame_period_ns;
      continue;  // the events that came in while the frame was shown, first
    }
    wait_until(due);
  }
  saver_window_close();
  if (stop_requested) {
    signal(stop_requested, SIG_DFL);
    raise(stop_requested);
  }
  return 0;
}
