// Files written whole or not at all, even when the program is stopped half-way
// through one. A plain file is written under a hidden temporary name beside its
// final path and renamed into place when complete. What is not a plain file (a
// terminal's or a device's node, a FIFO, a socket, standard output) is written
// straight through, as any program writes to it; a symbolic link is followed to
// the file it names. Where a rename would change what stands at the name (other
// hard links to it, an owner that could not be given back, a folder that may not
// be written), the file is written in a temporary elsewhere and then copied into
// the existing one.
#pragma once

#include <cstdint>
#include <string>

// A temporary that is being written: made by `make`, then either put in place
// by `commit` or removed by `discard` (or by the destructor). Several may be
// open at once, on any threads.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { discard(); }

  // Opens what `final_path` is written through: "-" is standard output. For a
  // plain file, a new empty .kelpforge-XXXXXX in the folder of the file it names
  // (locked while it is written, so that a later run can tell an abandoned one),
  // with the permissions a new file gets or the existing file's mode, owner and
  // group. With `spool`, a stream is written too in a temporary elsewhere and
  // copied to it at the commit, so that several may be written at once and put
  // one after another. Returns "" or the reason it could not.
  std::string make(const std::string& final_path, bool spool = false);

  // The open descriptor and the temporary's own path ("" when written straight).
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // Whether the descriptor is the final one, not a temporary: it may be a pipe
  // or a device that cannot seek.
  bool straight() const { return fd_ >= 0 && path_.empty(); }

  // Flushes the file to disk; returns "" or the reason.
  std::string flush();

  // Flushes it, puts it in place and closes it. Returns "" or the reason, having
  // removed the temporary either way.
  std::string commit();

  // Closes and removes the temporary, if any.
  void discard();

 private:
  enum class Way { rename, copy, straight };
  std::string final_path_;  // the file itself, any links followed
  std::string path_;
  int fd_ = -1;
  int final_fd_ = -1;  // a stream a spooled temporary is copied to
  Way way_ = Way::rename;
  bool keep_owner_ = false;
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

// The output is complete once `count` commits have been made: a stop that comes
// after the last of them ends the program with status 0, the work being done.
void complete_after_commits(std::uint64_t count);

// What those signals do, from any thread: for a write that failed with EPIPE.
[[noreturn]] void stop_for(int signal_number);

// Removes from `folder` the hidden temporaries that no running writer holds
// (left by a run that was killed); returns how many.
int remove_abandoned_temporaries(const std::string& folder);
