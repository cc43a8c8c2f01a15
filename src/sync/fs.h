// The file-system calls of the sync engine, in one place: listing the folder
// with modification times, whole-file reads, and the one way files are
// written (atomically, with the pass's time stamped on them).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

// What identifies one version of a file: a save by any program changes at
// least one of these, whatever the clock says.
struct FileStat {
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
  std::int64_t Size = 0;
  std::int64_t MtimeNanos = 0;
  unsigned Mode = 0644;  // permission bits
  // Set by the file system at every change, and unlike the modification
  // time never put back by a program; a rename may move it too, so it is
  // not part of sameVersion.
  std::int64_t CtimeNanos = 0;

  bool sameVersion(const FileStat& other) const {
    return Dev == other.Dev && Ino == other.Ino && Size == other.Size && MtimeNanos == other.MtimeNanos;
  }
};

struct DirEntry {
  std::string Name;
  bool IsDir = false;
  // A symbolic link, never followed: the engine neither reads through it
  // nor replaces it.
  bool IsLink = false;
  // Unset when the entry's information could not be read.
  std::optional<Millis> Mtime;
  std::optional<FileStat> Stat;
};

std::string JoinPath(std::string_view dir, std::string_view name);

// The folder's entries in ascending byte order of their names, each with
// its modification time (symbolic links followed).
util::Result<std::vector<DirEntry>> ListDir(const std::string& dir);

// Neither follows a symbolic link nor waits on a pipe.
util::Result<std::string> ReadFile(const std::string& path);
// The content and the version it was read from.
util::Result<std::pair<std::string, FileStat>> ReadFileWithStat(const std::string& path);
// Absent when nothing is there.
std::optional<FileStat> StatFile(const std::string& path);
// Absent when the file does not exist.
util::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);
// At least the first `limit` bytes of the file (all of it when shorter).
util::Result<std::string> ReadFileHead(const std::string& path, std::size_t limit);

// The system's reason in an error of the reads above about `path`
// ("permission denied", "not a regular file"), for a message that names the
// file itself.
std::string_view FailureReason(const util::Error& error, std::string_view path);

std::optional<Millis> FileMtime(const std::string& path);
bool PathExists(const std::string& path);

// Replaces `path` with `content` (mode 0644) through a hidden temporary file
// in the same folder and a rename, so a crash leaves the old or the new file,
// never a mix. When `mtime` is given the file carries it as its modification
// time.
util::Status WriteFileAtomically(const std::string& path, std::string_view content,
                                 std::optional<Millis> mtime = std::nullopt);

// Removes `path` only while it still is the version `expected`: the file is
// moved to a hidden name beside it first, and put back when what was moved
// is not that version (someone saved in between). True when it is gone.
util::Result<bool> RemoveIfUnchanged(const std::string& path, const FileStat& expected);

// Replaces `path` with `content` only while it still is the version
// `expected` (no file at all when absent): the new file is put in place by
// exchanging it with the old one, and when what was swapped out is not the
// expected version (someone saved in between) it is swapped back. The new
// file keeps the old one's mode (0644 for a new file) and carries `mtime`
// when given. Returns the new file's version, or absent when the user's
// version was kept. Not flushed to disk: SyncFolder does that once before the
// sync state records the write.
util::Result<std::optional<FileStat>> ReplaceIfUnchanged(const std::string& path, std::string_view content,
                                                         const std::optional<FileStat>& expected,
                                                         std::optional<Millis> mtime);

// One file as an object of its file system, whatever name it goes by: no
// other file, before or after, has all three, since a number given out
// again comes with a new birth time.
struct FileIdentity {
  std::uint64_t Dev = 0;
  std::uint64_t Ino = 0;
  std::int64_t BirthNanos = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (a link itself, not followed); absent
// when there is none or its file system keeps no birth times.
std::optional<FileIdentity> IdentityAt(const std::string& path);

// ReplaceIfUnchanged in two steps, for a writer that records which file it
// is about to put in place: the new content is written to a hidden temporary
// beside `path`, and committed (or discarded) later.
struct Replacement {
  std::string Temp;
  FileStat Written;
};
util::Result<Replacement> PrepareReplacement(const std::string& path, std::string_view content,
                                             const std::optional<FileStat>& expected, std::optional<Millis> mtime);
util::Result<std::optional<FileStat>> CommitReplacement(const Replacement& replacement, const std::string& path,
                                                        const std::optional<FileStat>& expected);
void DiscardReplacement(const Replacement& replacement);

// Flushes every file written in the folder's file system to disk: paid
// once before the sync state records work as done, not once per file, and
// not at all when this process left no write unflushed since the last call.
util::Status SyncFolder(const std::string& dir);

// The folder's file system's clock now, as it stamps change times: the
// change time of a file made for the purpose and never seen under a name
// where the file system allows that. A network share stamps with its own
// clock, not this machine's, and it is that clock a file's change time is
// compared with. Absent when no file can be made there.
std::optional<std::int64_t> FolderClockNanos(const std::string& dir);

// Sets the modification time, keeping the access time.
util::Status SetMtime(const std::string& path, Millis mtime);

util::Status MakeDirs(const std::string& path, unsigned mode);

// Opens one of the engine's own files in the folder (`role` names it: "lock",
// "sync state", "pull journal", "sync metadata", "guide") without following
// a symbolic link, and only when it is a regular file: anything else under
// its name (a link, a folder, a pipe, a socket) is not known to be this
// program's, and the error names it and says to remove it, so no pass goes
// through it or fails without saying why. -1 with no error when the file is
// not there and `flags` do not create it.
util::Result<int> OpenOwnFile(const std::string& path, int flags, std::string_view role);
// The whole of such a file, opened so; absent when it is not there.
util::Result<std::optional<std::string>> ReadOwnFile(const std::string& path, std::string_view role);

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
