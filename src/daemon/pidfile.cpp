#include "daemon/pidfile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "daemon/files.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "sys/home.h"

namespace qvdaemon {
namespace {

// The bytes the daemon locks: the first while it lives, the second once it
// stops. Locks may lie beyond the end of a file.
constexpr off_t kAliveByte = 0;
constexpr off_t kStoppingByte = 1;

// The descriptor of the PID file this process holds, for the signal
// handler: -1 before it is held and from the moment it is let go, so a
// signal never reaches into a PIDFile on its way out.
std::atomic<int> gHeldFd{-1};

struct flock byteLock(off_t byte) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

bool lockByte(int fd, off_t byte) {
  struct flock lock = byteLock(byte);
  int rc;
  while ((rc = ::fcntl(fd, F_SETLK, &lock)) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

// The process holding `byte`, or nothing.
std::optional<int> holderOf(int fd, off_t byte) {
  struct flock lock = byteLock(byte);
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  return static_cast<int>(lock.l_pid);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The one number the file holds, by the rules of ReadPIDFile.
util::Result<int> parsePID(std::string_view text, const std::string& path) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  long long pid = 0;
  std::size_t digits = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && pid <= INT_MAX) {
    pid = pid * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0) return util::fail(fmt::format("{}: no process ID", path));
  if (negative || pid <= 1 || pid > INT_MAX) return util::fail(fmt::format("{}: invalid process ID", path));
  return static_cast<int>(pid);
}

// It holds one number; anything larger is not ours.
constexpr std::size_t kMaxPIDFileBytes = 4096;

// The ID recorded in the open file, read through the descriptor that was
// asked for its lock: the very file whose holder was found.
std::optional<int> recordedPID(int fd) {
  char buf[kMaxPIDFileBytes + 1];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxPIDFileBytes) return std::nullopt;
  auto pid = parsePID(std::string_view(buf, static_cast<std::size_t>(n)), {});
  return pid ? std::optional<int>(*pid) : std::nullopt;
}

// The path a process runs, as the system names it; " (deleted)" marks a
// program file replaced or removed since it started.
std::string programPath(const std::string& pid) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// Whether process `pid` runs this program: the same file, or the file at
// the same path, since the program may have been upgraded under a daemon
// that was already running. A process this one may not look at is not
// taken for it.
bool runsThisProgram(int pid) {
  const std::string theirs = "/proc/" + std::to_string(pid) + "/exe";
  struct stat a {}, b {};
  if (::stat(theirs.c_str(), &a) == 0 && ::stat("/proc/self/exe", &b) == 0 && sameFile(a, b)) return true;
  std::string path = programPath(std::to_string(pid));
  return !path.empty() && path == programPath("self");
}

#ifdef __linux__
// A descriptor that names the process itself, not its ID, which another
// process may take once it has ended. Called directly: the C library may
// not wrap it.
int pidfdOpen(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }
#endif

}  // namespace

std::string pidFilePath() {
  auto dir = sys::ConfigDir();
  return (dir ? *dir : std::string("/.config/qv")) + "/daemon.pid";
}

std::expected<std::unique_ptr<PIDFile>, PIDFileRefusal> PIDFile::Acquire() {
  auto refused = [](util::Error error, std::optional<DaemonProcess> heldBy = std::nullopt) {
    return std::unexpected(PIDFileRefusal{std::move(error), heldBy});
  };
  const std::string path = pidFilePath();
  if (auto made = makePrivateDir(path.substr(0, path.rfind('/'))); !made) return refused(made.error());
  const auto waitUntil = std::chrono::steady_clock::now() + kStopLimit;
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return refused(fileio::SysError("open", path, errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return refused(util::Error{fmt::format("open {}: not a regular file", path)});
    }
    if (lockByte(fd, kAliveByte)) {
      // The daemon that held the file before may have removed it after it
      // was opened here; then the file now at the path is the one to hold.
      struct stat named {};
      if (::stat(path.c_str(), &named) != 0 || !sameFile(named, opened)) {
        ::close(fd);
        continue;
      }
      const std::string pid = std::to_string(::getpid());
      if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
          ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        auto failed = fileio::SysError("write", path, errno);
        ::close(fd);
        return refused(failed);
      }
      gHeldFd.store(fd);
      return std::unique_ptr<PIDFile>(new PIDFile(fd));
    }
    int err = errno;
    ::close(fd);
    if (err != EAGAIN && err != EACCES) return refused(fileio::SysError("lock", path, err));
    auto holder = FindDaemon();
    if (!holder) {
      // It has let go since, or is not yet seen as a daemon (one that has
      // taken the file and not yet written its ID, or a holder that is
      // none): a moment to settle, and another look.
      if (std::chrono::steady_clock::now() > waitUntil) return refused(fileio::SysError("lock", path, err));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (!holder->stopping) {
      return refused(util::Error{fmt::format("another daemon is running (pid={})", holder->pid)}, holder);
    }
    if (!WaitForDaemonEnd(*holder, waitUntil)) {
      return refused(util::Error{fmt::format("another daemon (pid={}) is still stopping", holder->pid)}, holder);
    }
  }
}

PIDFile::~PIDFile() {
  // Removed while it is still held, so that no one takes a file on its way
  // out; a file someone else put at the path stays.
  const std::string path = pidFilePath();
  struct stat named {}, held {};
  if (::stat(path.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 && sameFile(named, held)) ::unlink(path.c_str());
  gHeldFd.store(-1);
  ::close(fd_);
}

void PIDFile::MarkStopping() { lockByte(fd_, kStoppingByte); }

void PIDFile::MarkStoppingFromSignal(void*) {
  if (int fd = gHeldFd.load(); fd >= 0) lockByte(fd, kStoppingByte);
}

std::optional<DaemonProcess> FindDaemon() {
  int fd = ::open(pidFilePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<DaemonProcess> found;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A lock proves nothing by itself: its holder must be named (a lock on
    // the open file rather than by a process has none), must be the process
    // the file records, and must run this program. The stopping mark is
    // read first: a daemon that ends lets go of both at once, and read after
    // the checks, its mark would be gone while it still seemed to hold the
    // file, a stopping daemon taken for a running one.
    const bool stopping = holderOf(fd, kStoppingByte).has_value();
    auto pid = holderOf(fd, kAliveByte);
    if (pid && *pid > 1 && recordedPID(fd) == *pid && runsThisProgram(*pid)) found = DaemonProcess{*pid, stopping};
  }
  ::close(fd);
  return found;
}

namespace {

// Whether `daemon` still holds the PID file: its ID is then still its own.
bool stillHolds(const DaemonProcess& daemon) {
  auto now = FindDaemon();
  return now && now->pid == daemon.pid;
}

}  // namespace

bool WaitForDaemonEnd(const DaemonProcess& daemon, std::chrono::steady_clock::time_point deadline) {
#ifdef __linux__
  // Woken by the process's end itself, when the system can.
  int pidfd = pidfdOpen(daemon.pid);
  if (pidfd >= 0) {
    bool ended = !stillHolds(daemon);
    while (!ended) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{pidfd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (ready < 0 && errno != EINTR) break;
      ended = ready > 0;
    }
    ::close(pidfd);
    return ended || !stillHolds(daemon);
  }
#endif
  for (;;) {
    if (!stillHolds(daemon)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForDaemonStopping(const DaemonProcess& daemon, std::chrono::steady_clock::time_point deadline) {
  // No event tells of a lock taken: looked at often, as it comes at once.
  for (;;) {
    auto now = FindDaemon();
    if (!now || now->pid != daemon.pid || now->stopping) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

util::Status SignalDaemon(const DaemonProcess& daemon, int sig) {
#ifdef __linux__
  // The process is pinned first and then checked: the signal reaches the
  // process that held the file when it was checked, or none.
  int pidfd = pidfdOpen(daemon.pid);
  if (pidfd >= 0) {
    util::Status sent;
    if (!stillHolds(daemon)) {
      sent = util::fail(fileio::ErrnoText(ESRCH));
    } else if (pidfdSendSignal(pidfd, sig) != 0) {
      sent = util::fail(fileio::ErrnoText(errno));
    }
    ::close(pidfd);
    return sent;
  }
  if (errno != ENOSYS) return util::fail(fileio::ErrnoText(errno));
#endif
  if (!stillHolds(daemon)) return util::fail(fileio::ErrnoText(ESRCH));
  if (::kill(daemon.pid, sig) != 0) return util::fail(fileio::ErrnoText(errno));
  return {};
}

util::Result<int> ReadPIDFile() {
  std::string path = pidFilePath();
  auto content = fileio::ReadRegularFile(path, kMaxPIDFileBytes);
  if (!content) return util::fail(fmt::format("open {}: cannot read the file", path));
  return parsePID(*content, path);
}

}  // namespace qvdaemon
