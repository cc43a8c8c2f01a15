// An advisory lock on a file, for one run at a time over something shared
// (a folder being uploaded to one service). The lock belongs to the open
// file: it goes when the holder closes it or its process ends, however it
// ends, so a killed run never leaves a stale lock behind.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "util/result.h"

namespace fileio {

class FileLock {
 public:
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

  // Creates the file when missing (0600) and takes its lock without
  // waiting: nothing when another process holds it, an error when the file
  // cannot be opened or locked ("open <path>: ...", "lock <path>: ...").
  static util::Result<std::optional<FileLock>> TryAcquire(const std::string& path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace fileio
