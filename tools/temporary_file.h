// Files written under a hidden temporary name beside their final path and
// renamed into place when complete, so a file is either whole or absent, even
// when the program is stopped by Ctrl+C or SIGTERM half-way through one.
#pragma once

#include <string>

// The temporary that is being written: made by `make`, then either renamed
// into place by `commit` or removed by `discard` (or by the destructor).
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

  // Flushes the file to disk, closes it and renames it to the final path.
  // Returns "" or the reason, having removed the temporary.
  std::string commit();

  // Closes and removes the temporary, if any.
  void discard();

 private:
  std::string final_path_;
  std::string path_;
  int fd_ = -1;
};

// From now on Ctrl+C (SIGINT) and SIGTERM remove the temporary being written, if
// any, and end the program at once with exit status 130.
void remove_temporaries_on_interrupt();
