#include "temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Every temporary now on disk. A name is added with the file's making and taken
// out with its rename or removal, both under the lock, so that a stop, which
// takes the lock for good, never misses a file nor removes a final one.
std::mutex temporaries_lock;
std::set<std::string>& temporaries() {
  static std::set<std::string> names;
  return names;
}

void (*stop_words)() = nullptr;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string TemporaryFile::make(const std::string& final_path) {
  discard();
  std::string name = folder_of(final_path) + "/.kelpforge-XXXXXX";
  {
    const std::lock_guard guard(temporaries_lock);
    fd_ = mkstemp(name.data());
    if (fd_ < 0) return std::strerror(errno);
    temporaries().insert(name);
  }
  // mkstemp makes the file private; give it the permissions of a new file.
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  fchmod(fd_, 0666 & ~mask);
  final_path_ = final_path;
  path_ = std::move(name);
  return "";
}

std::string TemporaryFile::flush() {
  if (fd_ < 0) return "";
  std::string error;
  if (fsync(fd_) != 0) error = std::strerror(errno);
  if (close(fd_) != 0 && error.empty()) error = std::strerror(errno);
  fd_ = -1;
  return error;
}

std::string TemporaryFile::commit() {
  std::string error = flush();
  if (error.empty() && !path_.empty()) {
    const std::lock_guard guard(temporaries_lock);
    if (std::rename(path_.c_str(), final_path_.c_str()) == 0) {
      temporaries().erase(path_);
      path_.clear();
      return "";
    }
    error = std::strerror(errno);
  }
  discard();
  return error;
}

void TemporaryFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (path_.empty()) return;
  const std::lock_guard guard(temporaries_lock);
  unlink(path_.c_str());
  temporaries().erase(path_);
  path_.clear();
}

void stop_for(int signal_number) {
  // Held to the end: no temporary is made or renamed after this.
  temporaries_lock.lock();
  for (const std::string& name : temporaries()) unlink(name.c_str());
  if (stop_words != nullptr) stop_words();
  if (signal_number == SIGTERM) _exit(130);
  if (signal_number == SIGQUIT) _exit(131);  // its default action would dump core
  // Dying of the signal itself tells a shell running a loop of these to stop too.
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void remove_temporaries_on_stop(void (*last_words)()) {
  stop_words = last_words;
  sigset_t taken;
  sigemptyset(&taken);
  for (int number : STOP_SIGNALS) {
    struct sigaction now {};
    sigaction(number, nullptr, &now);
    if (now.sa_handler != SIG_IGN) sigaddset(&taken, number);
  }
  // Held on this thread, and so on every thread it starts from now on.
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  std::thread([taken] {
    int number = 0;
    if (sigwait(&taken, &number) == 0) stop_for(number);
  }).detach();
}
