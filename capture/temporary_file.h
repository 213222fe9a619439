// Files written under a hidden temporary name beside their final path and
// renamed into place when complete, so a file is either whole or absent, even
// when the program is stopped half-way through one.
#pragma once

#include <string>

// A temporary that is being written: made by `make`, then either renamed into
// place by `commit` or removed by `discard` (or by the destructor). Several may
// be open at once, on any threads.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  // Makes a new empty file named .kelpforge-XXXXXX in the folder of `final_path`,
  // with the permissions a new file gets. Returns "" or the reason it could not.
  std::string make(const std::string& final_path);

  // The open descriptor and the temporary's own path, while there is one.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // Flushes the file to disk and closes it; returns "" or the reason.
  std::string flush();

  // Flushes and closes it unless done, and renames it to the final path.
  // Returns "" or the reason, having removed the temporary.
  std::string commit();

  // Closes and removes the temporary, if any.
  void discard();

 private:
  std::string final_path_;
  std::string path_;
  int fd_ = -1;
};

// From now on SIGINT (Ctrl+C), SIGTERM, SIGHUP (the terminal closed), SIGQUIT
// (Ctrl+\) and SIGPIPE remove every temporary being written, run `last_words`
// (which may write to stderr) and end the program. SIGINT, SIGHUP and SIGPIPE
// end it as their default action would, so that a shell sees the signal (status
// 128 + its number); SIGQUIT ends it with 131 and no core dump, SIGTERM with 130.
// A signal that was ignored when the program started (nohup, a background job)
// stays ignored. Call it before any other thread is started: the signals are
// held on every thread and taken on one of their own, where the list of
// temporaries can be locked as on any other.
void remove_temporaries_on_stop(void (*last_words)() = nullptr);

// What those signals do, from any thread: for a write that failed with EPIPE.
[[noreturn]] void stop_for(int signal_number);
