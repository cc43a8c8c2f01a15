// The file-system calls of the sync engine, in one place: listing the folder
// with modification times, whole-file reads, and the one way files are
// written (atomically, with the pass's time stamped on them).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

struct DirEntry {
  std::string Name;
  bool IsDir = false;
  // Unset when the entry's information could not be read.
  std::optional<Millis> Mtime;
};

std::string JoinPath(std::string_view dir, std::string_view name);

// The folder's entries in ascending byte order of their names, each with
// its modification time (symbolic links followed).
util::Result<std::vector<DirEntry>> ListDir(const std::string& dir);

util::Result<std::string> ReadFile(const std::string& path);
// Absent when the file does not exist.
util::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);
// At least the first `limit` bytes of the file (all of it when shorter).
util::Result<std::string> ReadFileHead(const std::string& path, std::size_t limit);

std::optional<Millis> FileMtime(const std::string& path);
bool PathExists(const std::string& path);

// Replaces `path` with `content` (mode 0644) through a hidden temporary file
// in the same folder and a rename, so a crash leaves the old or the new file,
// never a mix. When `mtime` is given the file carries it as its modification
// time.
util::Status WriteFileAtomically(const std::string& path, std::string_view content,
                                 std::optional<Millis> mtime = std::nullopt);

// Sets the modification time, keeping the access time.
util::Status SetMtime(const std::string& path, Millis mtime);

util::Status MakeDirs(const std::string& path, unsigned mode);

// The folder's advisory lock, held while the object lives: one sync process
// per folder.
class FolderLock {
 public:
  // Fails at once, without waiting, when another process holds the lock.
  static util::Result<FolderLock> Acquire(const std::string& dir);
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

inline constexpr std::string_view kLockFile = ".qv-sync.lock";

}  // namespace qvsync
