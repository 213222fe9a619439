#include "temporary_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The temporary's name as the signal handler sees it. Only one file is written
// at a time; the handler may run at any moment, so the name is set and cleared
// with the signals blocked, and read with nothing but a call to unlink.
char pending_name[4096];

// Blocks SIGINT and SIGTERM for the lifetime of the guard.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

extern "C" void on_interrupt(int) {
  if (pending_name[0] != '\0') unlink(pending_name);
  _exit(130);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string TemporaryFile::make(const std::string& final_path) {
  discard();
  std::string name = folder_of(final_path) + "/.kelpforge-XXXXXX";
  if (name.size() >= sizeof pending_name) return std::strerror(ENAMETOOLONG);
  {
    const SignalsHeld held;
    fd_ = mkstemp(name.data());
    if (fd_ < 0) return std::strerror(errno);
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
  }
  // mkstemp makes the file private; give it the permissions of a new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  final_path_ = final_path;
  path_ = std::move(name);
  return "";
}

std::string TemporaryFile::commit() {
  std::string error;
  if (fsync(fd_) != 0) error = std::strerror(errno);
  if (close(fd_) != 0 && error.empty()) error = std::strerror(errno);
  fd_ = -1;
  if (error.empty()) {
    const SignalsHeld held;
    if (std::rename(path_.c_str(), final_path_.c_str()) == 0) {
      pending_name[0] = '\0';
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
  const SignalsHeld held;
  unlink(path_.c_str());
  pending_name[0] = '\0';
  path_.clear();
}

void remove_temporaries_on_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // Either signal stops the other from running the handler a second time.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
