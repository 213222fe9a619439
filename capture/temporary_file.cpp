#include "temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Every temporary now on disk. A name is added with the file's making and taken
// out with its rename or removal, both under the lock, so that a stop, which
// takes the lock for good, never misses a file nor removes a final one. A copy
// into an existing file is made under it too, so that a stop waits for its end.
std::mutex temporaries_lock;
std::set<std::string>& temporaries() {
  static std::set<std::string> names;
  return names;
}
std::uint64_t commits_made = 0;
std::uint64_t commits_to_complete = 0;  // 0: not known

void (*stop_words)() = nullptr;

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr const char TEMPORARY_PREFIX[] = ".kelpforge-";

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, through any symbolic links, the last one possibly
// dangling (a new file is made where it points). "" and errno when it loops.
std::string followed(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link = {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return "";
    target.resize(static_cast<std::size_t>(length));
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
  errno = ELOOP;
  return "";
}

int connected_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// mkstemp's file in `folder`, locked and listed; -1 and errno if it cannot.
int new_temporary(const std::string& folder, std::string& name) {
  name = folder + "/" + TEMPORARY_PREFIX + "XXXXXX";
  const std::lock_guard guard(temporaries_lock);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  flock(fd, LOCK_EX);
  temporaries().insert(name);
  return fd;
}

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder == '/' ? folder : "/tmp";
}

// Copies the whole of `from` to `to` from its start; "" or the reason.
std::string copy_whole(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return std::strerror(errno);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return "";
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return std::strerror(errno);
      done += put;
    }
  }
}

}  // namespace

std::string TemporaryFile::make(const std::string& final_path, bool spool) {
  discard();
  int stream = -1;
  std::string target;
  if (final_path == "-") {
    stream = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (stream < 0) return std::strerror(errno);
  } else {
    // A device or FIFO is opened by its name, through any links, even those of
    // /proc (/dev/stdout), which name no path; a file's links are followed here.
    struct stat named = {};
    const bool special = stat(final_path.c_str(), &named) == 0 &&
                         (S_ISCHR(named.st_mode) || S_ISFIFO(named.st_mode));
    target = special ? final_path : followed(final_path);
    if (target.empty()) return std::strerror(errno);
  }
  struct stat existing = {};
  const bool exists = stream < 0 && stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return std::strerror(EISDIR);
  if (exists && S_ISBLK(existing.st_mode)) return "a block device, which is not written";
  if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
    // A FIFO's open waits for its reader, as any writer's does.
    stream = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (stream < 0) return std::strerror(errno);
  } else if (exists && S_ISSOCK(existing.st_mode)) {
    stream = connected_socket(target);
    if (stream < 0) return std::strerror(errno);
  }
  final_path_ = target;
  if (stream >= 0) {
    if (!spool) {
      fd_ = stream;
      way_ = Way::straight;
      return "";
    }
    fd_ = new_temporary(temporary_folder(), path_);
    if (fd_ < 0) {
      const int error = errno;
      close(stream);
      return std::string(std::strerror(error)) + " (the temporary folder " + temporary_folder() +
             ")";
    }
    final_fd_ = stream;
    way_ = Way::copy;
    return "";
  }

  if (exists && access(target.c_str(), W_OK) != 0) return std::strerror(errno);
  way_ = Way::rename;
  fd_ = new_temporary(folder_of(target), path_);
  if (fd_ < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A file the user may write in a folder they may not: written in place.
    way_ = Way::copy;
  } else if (fd_ < 0) {
    if (errno == EACCES && !exists) {
      return std::string(std::strerror(errno)) + " (the folder " + folder_of(target) +
             " may not be written)";
    }
    return std::strerror(errno);
  }
  if (!exists) {
    // mkstemp makes the file private; give it the permissions of a new file.
    static const mode_t mask = [] {
      const mode_t old = umask(0);
      umask(old);
      return old;
    }();
    fchmod(fd_, 0666 & ~mask);
    return "";
  }
  if (way_ == Way::rename) {
    // A rename keeps what stands at the name only if the new file is the same
    // to every other name and to its owner.
    struct stat made = {};
    const bool owner_kept = fstat(fd_, &made) == 0 &&
                            ((made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) ||
                             fchown(fd_, existing.st_uid, existing.st_gid) == 0);
    if (existing.st_nlink > 1 || !owner_kept || fchmod(fd_, existing.st_mode & 07777) != 0) {
      discard();
      final_path_ = target;
      way_ = Way::copy;
    }
  }
  if (way_ == Way::copy) {
    fd_ = new_temporary(temporary_folder(), path_);
    if (fd_ < 0) {
      return std::string(std::strerror(errno)) + " (the temporary folder " + temporary_folder() +
             ")";
    }
    fchmod(fd_, 0600);
  }
  return "";
}

std::string TemporaryFile::flush() {
  if (fd_ < 0 || way_ == Way::straight) return "";
  return fsync(fd_) == 0 ? "" : std::strerror(errno);
}

std::string TemporaryFile::commit() {
  std::string error = flush();
  if (error.empty() && fd_ >= 0) {
    const std::lock_guard guard(temporaries_lock);
    if (way_ == Way::straight) {
      if (close(fd_) != 0 && errno != EINTR) error = std::strerror(errno);
      fd_ = -1;
    } else if (way_ == Way::rename) {
      // Renamed while still open and locked, so that no other run takes it for
      // an abandoned one.
      if (std::rename(path_.c_str(), final_path_.c_str()) == 0) {
        temporaries().erase(path_);
        path_.clear();
      } else {
        error = std::strerror(errno);
      }
    } else {
      int into = final_fd_;
      if (into < 0) into = open(final_path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (into < 0) {
        error = std::strerror(errno);
      } else {
        error = copy_whole(fd_, into);
        if (error.empty() && final_fd_ < 0) {
          const off_t size = lseek(fd_, 0, SEEK_END);
          if (ftruncate(into, size) != 0 || fsync(into) != 0) error = std::strerror(errno);
        }
        if (close(into) != 0 && error.empty() && errno != EINTR) error = std::strerror(errno);
        final_fd_ = -1;
      }
    }
    if (error.empty()) ++commits_made;
  }
  discard();
  return error;
}

void TemporaryFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (final_fd_ >= 0) close(final_fd_);
  final_fd_ = -1;
  if (path_.empty()) return;
  const std::lock_guard guard(temporaries_lock);
  unlink(path_.c_str());
  temporaries().erase(path_);
  path_.clear();
}

void complete_after_commits(std::uint64_t count) {
  const std::lock_guard guard(temporaries_lock);
  commits_to_complete = count;
}

int remove_abandoned_temporaries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != sizeof TEMPORARY_PREFIX - 1 + 6 || name.rfind(TEMPORARY_PREFIX, 0) != 0) {
      continue;
    }
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat file = {};
    // Its writer holds the lock until the file is renamed or removed.
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlink(path.c_str()) == 0) {
      ++removed;
    }
    close(fd);
  }
  closedir(listing);
  return removed;
}

void stop_for(int signal_number) {
  // Held to the end: no temporary is made or renamed after this.
  temporaries_lock.lock();
  for (const std::string& name : temporaries()) unlink(name.c_str());
  if (stop_words != nullptr) stop_words();
  // The work was done before the stop came: that is what the status tells.
  if (commits_to_complete > 0 && commits_made >= commits_to_complete) _exit(0);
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
    struct sigaction now = {};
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
