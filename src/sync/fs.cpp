/*
 * Wraps the POSIX and Linux calls the sync engine makes on a folder: listing with per-entry stats,
 * size-capped reads that never block on a pipe, and guarded writes and removals. A guarded change
 * goes through a hidden `.name.tmp-XXXXXX` beside the target, then a rename or exchange. The file
 * that was moved out is compared with the caller's expected FileStat to decide whether the user's
 * file is put back. PrepareReplacement and RemoveIfUnchanged set a process-wide flag that
 * SyncFolder consumes, so callers make their writes first and call SyncFolder once before
 * recording them. OpenOwnFile and FolderLock refuse anything under the engine's own file names
 * that is not a regular file.
 */
#include "sync/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"

namespace qvsync {
namespace {

// Whole milliseconds, truncated: 5 s and 999999999 ns give 5999.
Millis toMillis(const struct timespec& ts) {
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Nanosecond times keep two saves within one millisecond apart. The mode keeps the low twelve bits
// (permissions plus setuid, setgid and sticky) and drops the file-type bits.
FileStat toStat(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<unsigned>(st.st_mode & 07777),
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Closes the descriptor when it leaves scope; -1 means there is nothing to close, so a failed open
// needs no cleanup.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads 16 KiB chunks until end of file or until `limit` is reached. The check comes before each
// read, so a limit of 10 can still yield up to 16384 bytes, and a limit of zero reads nothing.
util::Result<std::string> readFrom(int fd, const std::string& path, std::size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupting the read is not a failure: the read is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fileio::SysError("read", path, errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Set by every write left unflushed (ReplaceIfUnchanged), cleared by
// SyncFolder.
std::atomic<bool> unflushedWrites{false};

// What a whole-file read takes at most: the frontmatter reader's own limit,
// so no file it could parse is refused here.
constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// The whole file behind `fd`, opened from `path`.
util::Result<std::string> readWhole(int fd, const std::string& path) {
  // ReadRegularFile applies the 256 MiB cap; its reason is reworded as "read <path>: <reason>".
  auto content = fileio::ReadRegularFile(fd, kMaxFileBytes);
  if (!content) return util::fail(fmt::format("read {}: {}", path, content.error().reason));
  return std::move(*content);
}

}  // namespace

// Returns a view into `error.message`, so the error must outlive the result. For example, "open
// /d/a.md: permission denied" with path "/d/a.md" gives "permission denied"; a message without
// "<path>: " comes back whole.
std::string_view FailureReason(const util::Error& error, std::string_view path) {
  std::string_view message = error.message;
  const std::string prefix = std::string(path) + ": ";
  if (auto at = message.find(prefix); at != std::string_view::npos) return message.substr(at + prefix.size());
  return message;
}

// Adds a slash only when `dir` lacks one: ("d", "a") and ("d/", "a") both give "d/a"; an empty
// `dir` gives `name` alone.
std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

util::Result<std::vector<DirEntry>> ListDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(fileio::SysError("open", dir, errno));
  // The names first, sorted, each with the type the directory gives it (for
  // an entry that cannot be stated): the entries, much larger, are then
  // built once each, in place, in their order.
  std::vector<std::pair<std::string, unsigned char>> names;
  // readdir returns null both at the end and on failure; clearing errno before each call tells the
  // two apart.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name, e->d_type);
    errno = 0;
  }
  if (int err = errno; err != 0) {
    ::closedir(d);
    return std::unexpected(fileio::SysError("read", dir, err));
  }
  // Names are unique within a folder, so sorting the pairs orders them by name bytes alone.
  std::sort(names.begin(), names.end());
  std::vector<DirEntry> entries;
  entries.reserve(names.size());
  // Each entry is stated relative to the open directory, not through a rebuilt path.
  const int dfd = ::dirfd(d);
  for (auto& [name, type] : names) {
    DirEntry entry{std::move(name), false, false, std::nullopt, std::nullopt};
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link is reported as itself, with its own modification time, and
    // gets no Stat; only regular files get one.
    if (::fstatat(dfd, entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.IsDir = S_ISDIR(st.st_mode);
      entry.IsLink = S_ISLNK(st.st_mode);
      entry.Mtime = toMillis(st.st_mtim);
      if (S_ISREG(st.st_mode)) entry.Stat = toStat(st);
    } else {
      // When stat fails, only IsDir is taken from the directory's type hint; IsLink stays false,
      // and Mtime and Stat stay unset.
      entry.IsDir = type == DT_DIR;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(d);
  return entries;
}

// O_NONBLOCK here too: a FIFO put in place of a file between the listing
// and this open must not hang the run; and a link put there is not followed
// out of the folder.
util::Result<std::string> ReadFileHead(const std::string& path, std::size_t limit) {
  // No regular-file check here: readFrom reads whatever the descriptor yields, up to the limit.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(fileio::SysError("open", path, errno));
  return readFrom(f.fd, path, limit);
}

// O_NONBLOCK on every whole-file open: a FIFO put where a file was expected
// must not hang the run.
util::Result<std::string> ReadFile(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(fileio::SysError("open", path, errno));
  return readWhole(f.fd, path);
}

// The stat is taken on the open descriptor before reading, so it describes the very file the
// content came from, even if the name is replaced right after the open.
util::Result<std::pair<std::string, FileStat>> ReadFileWithStat(const std::string& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (f.fd < 0) return std::unexpected(fileio::SysError("open", path, errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(fileio::SysError("stat", path, errno));
  auto content = readWhole(f.fd, path);
  if (!content) return std::unexpected(content.error());
  return std::pair<std::string, FileStat>(std::move(*content), toStat(st));
}

// lstat reports a link as itself; any failure, not only a missing file, gives absent.
std::optional<FileStat> StatFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return toStat(st);
}

util::Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  // Only ENOENT counts as absent; any other open failure is returned as an error.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(fileio::SysError("open", path, errno));
  }
  auto content = readWhole(f.fd, path);
  if (!content) return std::unexpected(content.error());
  return std::optional<std::string>(std::move(*content));
}

std::optional<Millis> FileMtime(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link gives its target's time; any failure gives absent.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return toMillis(st.st_mtim);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::int64_t> FolderClockNanos(const std::string& dir) {
  // O_TMPFILE makes a file with no name at all. Where the file system refuses it, a named
  // temporary is made and unlinked at once.
  Fd f{::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
  if (f.fd < 0) {
    // Named like the pass's other temporaries, so one left by a kill is
    // swept at the next pass.
    std::string temp = JoinPath(dir, ".qv-clock.tmp-XXXXXX");
    f.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (f.fd < 0) return std::nullopt;
    ::unlink(temp.c_str());
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::nullopt;
  // A file created just now has as its change time the file system's clock at creation.
  return toStat(st).CtimeNanos;
}

util::Status SetMtime(const std::string& path, Millis mtime) {
  // times[0] is the access time and times[1] the modification time; UTIME_OMIT leaves access
  // alone. Example: 1700 ms gives 1 s and 700000000 ns.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime / 1000);
  times[1].tv_nsec = static_cast<long>(mtime % 1000) * 1000000;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    return std::unexpected(fileio::SysError("set time of", path, errno));
  }
  return {};
}

util::Status WriteFileAtomically(const std::string& path, std::string_view content, std::optional<Millis> mtime) {
  // The time is set after WriteFileAtomic's rename, on the final name, so a failure there leaves
  // the new content in place with the write's own time.
  if (auto written = fileio::WriteFileAtomic(path, content, 0644); !written) return written;
  if (mtime) return SetMtime(path, *mtime);
  return {};
}

std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  // The mask says what the file system actually filled in; without both a birth time and an inode
  // number, no identity is claimed.
  if ((st.stx_mask & STATX_BTIME) == 0 || (st.stx_mask & STATX_INO) == 0) return std::nullopt;
  return FileIdentity{::makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
                      static_cast<std::int64_t>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec};
}

util::Result<Replacement> PrepareReplacement(const std::string& path, std::string_view content,
                                             const std::optional<FileStat>& expected, std::optional<Millis> mtime) {
  // Set before anything can fail, so even a failed attempt leaves work for the next SyncFolder.
  unflushedWrites = true;
  auto slash = path.rfind('/');
  Replacement replacement;
  // "dir/a.md" gives "dir/.a.md.tmp-XXXXXX". A path with no slash gives ".a.md.tmp-XXXXXX", since
  // npos + 1 wraps to 0.
  replacement.Temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp-XXXXXX";
  std::string& temp = replacement.Temp;
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(fileio::SysError("open", temp, errno));
  // Every failure after the temporary exists removes it; `fd` is set to -1 once closed, so it is
  // not closed twice.
  auto fail = [&](util::Error error) -> util::Result<Replacement> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  // mkostemp creates the file 0600, so the mode is set explicitly: the old file's permission bits,
  // or 0644 for a new name.
  const mode_t mode = static_cast<mode_t>(expected ? expected->Mode : 0644);
  if (::fchmod(fd, mode) != 0) return fail(fileio::SysError("chmod", temp, errno));
  if (auto written = fileio::WriteAll(fd, content); !written) return fail(util::wrap("write " + temp, written.error()).error());
  if (mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*mtime / 1000);
    times[1].tv_nsec = static_cast<long>(*mtime % 1000) * 1000000;
    // The time is set on the descriptor before the stat, so Written includes it.
    if (::futimens(fd, times) != 0) return fail(fileio::SysError("set time of", temp, errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(fileio::SysError("stat", temp, errno));
  // Written is the temporary's own version, which the rename leaves unchanged; the caller can
  // later recognise the file it put in place.
  replacement.Written = toStat(st);
  // A failed close can carry a deferred write error, so it fails the preparation too.
  if (::close(fd) != 0) {
    fd = -1;
    return fail(fileio::SysError("close", temp, errno));
  }
  return replacement;
}

// Errors from unlink are ignored.
void DiscardReplacement(const Replacement& replacement) { ::unlink(replacement.Temp.c_str()); }

// Returns the written version when the new content is in place, absent when the user's file was
// kept, and an error otherwise. Every path but the failed swap-back removes the temporary.
util::Result<std::optional<FileStat>> CommitReplacement(const Replacement& replacement, const std::string& path,
                                                        const std::optional<FileStat>& expected) {
  const std::string& temp = replacement.Temp;
  const FileStat& written = replacement.Written;
  auto fail = [&](util::Error error) -> util::Result<std::optional<FileStat>> {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(error));
  };
  auto renameError = [&](int err) {
    return util::Error{fmt::format("rename {} {}: {}", temp, path, fileio::ErrnoText(err))};
  };

  if (!expected) {
    // A new name: someone who created the file meanwhile keeps it.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {written};
    int err = errno;
    if (err == EEXIST) {
      ::unlink(temp.c_str());
      return std::optional<FileStat>();
    }
    return fail(renameError(err));
  }
  // RENAME_EXCHANGE swaps the two names in one step, so the old file is never lost: it ends up
  // under `temp`, where it can be checked.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    int err = errno;
    if (err == ENOENT) {  // removed meanwhile: the user's choice stands
      ::unlink(temp.c_str());
      return std::optional<FileStat>();
    }
    // These codes mean the kernel or file system offers no exchange; any other failure is an
    // error.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return fail(renameError(err));
    // A file system without exchange: check as late as can be, then rename.
    auto now = StatFile(path);
    if (!now || !now->sameVersion(*expected)) {
      ::unlink(temp.c_str());
      return std::optional<FileStat>();
    }
    // Plain rename replaces whatever is at `path` by then.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(renameError(errno));
    return {written};
  }
  // `temp` now names what was at `path` a moment ago.
  auto old = StatFile(temp);
  // The same device, inode, size and modification time mean no one saved in between, so the
  // swapped-out old file can go.
  if (old && old->sameVersion(*expected)) {
    ::unlink(temp.c_str());
    return {written};
  }
  // A second exchange puts the user's file back under `path` and the new content under `temp`,
  // which is then removed.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
    // The user's version could not go back under its name; it is kept
    // under the temporary one rather than removed.
    return std::unexpected(util::Error{fmt::format("{} changed during the sync and could not be restored; the local "
                                                   "version is in {}: {}",
                                                   path, temp, fileio::ErrnoText(errno))});
  }
  ::unlink(temp.c_str());
  return std::optional<FileStat>();
}

// True when the file is gone, removed here or already missing; false when a changed version was
// found and put back.
util::Result<bool> RemoveIfUnchanged(const std::string& path, const FileStat& expected) {
  unflushedWrites = true;
  auto slash = path.rfind('/');
  // Named like the pass's other temporaries, so one left by a kill is swept
  // at the next pass.
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".tmp-XXXXXX";
  // mkostemp only reserves a unique name; the rename below replaces this empty placeholder.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(fileio::SysError("open", temp, errno));
  ::close(fd);
  // The rename moves the file in one step, so what is checked below is exactly what left `path`;
  // no save can land in it afterwards under that name.
  if (::rename(path.c_str(), temp.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    if (err == ENOENT) return true;  // removed meanwhile: gone all the same
    return std::unexpected(fileio::SysError("rename", path, err));
  }
  // `temp` now names what was at `path` a moment ago.
  auto moved = StatFile(temp);
  if (moved && moved->sameVersion(expected)) {
    ::unlink(temp.c_str());
    return true;
  }
  // RENAME_NOREPLACE leaves any new file created at `path` meanwhile untouched; the moved version
  // then stays under `temp`, and the error names it.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(util::Error{fmt::format("{} changed during the sync and could not be restored; the local "
                                                   "version is in {}: {}",
                                                   path, temp, fileio::ErrnoText(errno))});
  }
  return false;
}

util::Result<std::optional<FileStat>> ReplaceIfUnchanged(const std::string& path, std::string_view content,
                                                         const std::optional<FileStat>& expected,
                                                         std::optional<Millis> mtime) {
  // Prepare and commit with no step in between; a failed preparation has already removed its
  // temporary.
  auto prepared = PrepareReplacement(path, content, expected, mtime);
  if (!prepared) return std::unexpected(prepared.error());
  return CommitReplacement(*prepared, path, expected);
}

util::Status SyncFolder(const std::string& dir) {
  // A flush of the whole file system also waits for every other program's
  // writes: paid only when this process wrote something unflushed.
  if (!unflushedWrites.exchange(false)) return {};
  Fd f{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(fileio::SysError("open", dir, errno));
  // syncfs flushes the whole file system that holds `dir`, not only this folder.
  if (::syncfs(f.fd) != 0) return std::unexpected(fileio::SysError("sync", dir, errno));
  return {};
}

util::Status MakeDirs(const std::string& path, unsigned mode) {
  // Each missing folder from the top down; existing ones keep their mode.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      return std::unexpected(fileio::SysError("mkdir", prefix, errno));
    }
  }
  struct stat st {};
  // A non-directory in the way also gives EEXIST, so the final stat, following links, checks that
  // a directory is there.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(fileio::SysError("mkdir", path, errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(fileio::SysError("mkdir", path, ENOTDIR));
  return {};
}

// On success the caller owns the returned descriptor and must close it.
util::Result<int> OpenOwnFile(const std::string& path, int flags, std::string_view role) {
  auto foreign = [&](std::string_view what) {
    return util::Error{fmt::format("{} is {}, where this folder's {} belongs: remove it", path, what, role)};
  };
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO from blocking; mode 0644
  // applies only when O_CREAT makes the file.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    // Missing while not creating: -1 as a value, not an error.
    if (err == ENOENT && (flags & O_CREAT) == 0) return -1;
    if (err == ELOOP) return std::unexpected(foreign("a symbolic link"));
    if (err == EISDIR) return std::unexpected(foreign("a directory"));
    // A socket cannot be opened at all, nor a pipe for writing while no one
    // reads it: said as what is there, not as the system's "no such device".
    struct stat st {};
    // ENXIO alone could also come from a device node, so lstat confirms that something other than
    // a regular file is there.
    if (err == ENXIO && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return std::unexpected(foreign("not a regular file"));
    }
    return std::unexpected(fileio::SysError("open", path, err));
  }
  struct stat st {};
  // Anything opened that is not a regular file, such as a directory opened read-only or a FIFO, is
  // refused and its descriptor closed.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    return std::unexpected(foreign(dir ? "a directory" : "not a regular file"));
  }
  return fd;
}

util::Result<std::optional<std::string>> ReadOwnFile(const std::string& path, std::string_view role) {
  auto opened = OpenOwnFile(path, O_RDONLY, role);
  if (!opened) return std::unexpected(opened.error());
  // -1 from OpenOwnFile means nothing is there.
  if (*opened < 0) return std::optional<std::string>();
  Fd f{*opened};
  auto content = readWhole(f.fd, path);
  if (!content) return std::unexpected(content.error());
  return std::optional<std::string>(std::move(*content));
}

util::Result<FolderLock> FolderLock::Acquire(const std::string& dir) {
  const std::string path = JoinPath(dir, kLockFile);
  // Creates the lock file when it is missing; nothing here ever removes it.
  auto opened = OpenOwnFile(path, O_RDWR | O_CREAT, "lock");
  if (!opened) return std::unexpected(opened.error());
  const int fd = *opened;
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return util::fail(fmt::format("another local-sync is already running on {}", dir));
    return std::unexpected(fileio::SysError("lock", path, err));
  }
  // The lock lasts as long as this descriptor stays open, and the FolderLock owns it.
  return FolderLock(fd);
}

// Closing the descriptor releases the flock; a moved-from lock holds -1 and closes nothing.
FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qvsync
