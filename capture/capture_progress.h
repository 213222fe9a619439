// kelpforge-capture's progress line on a terminal, and its stops: the signals
// that end a run, what a run stopped by SIGKILL left, and the one-line message
// (status 1) of a file that could not be written.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// A one-line progress display on a terminal: frames written of all, the rate,
// and the time left at that rate; redrawn at most ten times a second, never as
// wide as the terminal (a line that fills it would wrap at the last column).
class Progress {
 public:
  // `total` 0xffffffff: an endless stream, counted with no bar.
  Progress(std::uint32_t total, bool quiet);
  ~Progress() { interrupt(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` frames written; at `total` the line is ended.
  void show(std::uint64_t done);

  // Before an error message, the line is ended.
  void interrupt();

 private:
  std::uint32_t total_;
  bool shown_;
  bool ended_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

// From now on the stop signals end the run, removing whatever is being
// written and ending the progress line (temporary_file.h says how). Called
// first in main, before any thread starts.
void stop_on_signals();

// Removes the hidden temporaries that runs stopped by SIGKILL left in `folder`,
// saying so in one line.
void remove_what_killed_runs_left(const std::string& folder);

// The run ends for a file that could not be written: one line on stderr, and
// status 1. A reader that went away ends it as SIGPIPE would, quietly.
[[nodiscard]] int failed(Progress& progress, const std::string& error);
