#include "support/run_qv.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <mutex>
#include <thread>

#ifndef QV_BINARY
#error "QV_BINARY must name the built qv executable"
#endif

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Writing stdin to a process that already exited must fail with EPIPE rather
// than kill the test. Children get the default disposition back.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Signals whose disposition a child must not inherit from the test process.
constexpr int kResetSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD, SIGWINCH, SIGUSR1, SIGUSR2};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  return {Fd(fds[0]), Fd(fds[1])};
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is available; false once the other end is closed (or, for a
// pseudo-terminal master, the terminal is gone).
bool readAvailable(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// Writes what the pipe takes now; false once nothing more can be written.
bool writeAvailable(int fd, std::string_view& pending) {
  while (!pending.empty()) {
    ssize_t n = ::write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

struct ExitStatus {
  int exitCode = -1;
  int signal = 0;
};

ExitStatus decode(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {};
}

// Once the process has exited, kills what it left running in its process
// group (a background child would otherwise outlive the test) and collects it.
// The group is killed while the exited leader still holds its ID, so the ID
// cannot name someone else's group.
std::optional<ExitStatus> collectIfExited(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return ExitStatus{};
  if (info.si_pid != pid) return std::nullopt;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return decode(status);
}

// Kills the process and its group (it leads one) and collects it.
ExitStatus killAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return decode(status);
}

int pollTimeoutMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Wake regularly: a process that exits while a descendant keeps its output
  // open never produces end-of-file.
  return static_cast<int>(std::clamp<long long>(left, 0, 20));
}

// Waits for the process to end until the deadline, then kills it. Nothing
// when it had to be killed.
std::optional<ExitStatus> awaitExit(pid_t pid, std::optional<ExitStatus> status, Clock::time_point deadline) {
  while (!status && Clock::now() < deadline) {
    status = collectIfExited(pid);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!status) killAndReap(pid);
  return status;
}

std::string timeoutNote(std::chrono::milliseconds timeout) {
  return "\n[runQv: killed after " + std::to_string(timeout.count()) + " ms]\n";
}

// Owns the strings behind an argv or envp array.
struct CStrings {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit CStrings(std::vector<std::string> strings) : storage(std::move(strings)) {
    for (auto& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  char* const* get() { return pointers.data(); }
};

struct Prepared {
  std::string binary;
  std::unique_ptr<TempHome> ownHome;
  CStrings argv;
  CStrings envp;
};

Prepared prepare(const std::vector<std::string>& args, const RunOptions& options,
                 std::vector<std::pair<std::string, std::string>> defaults) {
  std::string binary = options.binary.empty() ? std::string(QV_BINARY) : options.binary;
  std::unique_ptr<TempHome> ownHome;
  const TempHome* home = options.home;
  if (!home) {
    ownHome = std::make_unique<TempHome>();
    home = ownHome.get();
  }
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  for (const auto& kv : options.env) defaults.push_back(kv);
  return Prepared{binary, std::move(ownHome), CStrings(std::move(argv)),
                  CStrings(cleanEnvironment(home->path().string(), defaults))};
}

}  // namespace

std::vector<std::string> cleanEnvironment(const std::string& home,
                                          const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> vars;
  auto set = [&](const std::string& name, const std::string& value) {
    for (auto& kv : vars) {
      if (kv.first == name) {
        kv.second = value;
        return;
      }
    }
    vars.emplace_back(name, value);
  };
  const char* path = std::getenv("PATH");
  set("PATH", path ? path : "/usr/local/bin:/usr/bin:/bin");
  set("HOME", home);
  set("TZ", "UTC");
  set("LANG", "C.UTF-8");
  // The suite runs sanitizer builds; their settings must reach the binary.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) set(name, value);
  }
  for (const auto& [name, value] : extra) set(name, value);
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

RunResult runQv(const std::vector<std::string>& args, const RunOptions& options) {
  ignoreSigpipe();
  Prepared p = prepare(args, options, {});
  RunResult result;

  Pipe out = makePipe();
  Pipe err = makePipe();
  Pipe in = options.stdinData ? makePipe() : Pipe{};
  if (!out.read.open() || !err.read.open() || (options.stdinData && !in.read.open())) {
    result.err = "[runQv: cannot create pipes: " + std::string(std::strerror(errno)) + "]\n";
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdinData) {
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  // The test's sockets and files are none of the program's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : kResetSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, p.binary.c_str(), &actions, &attr, p.argv.get(), p.envp.get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  out.write.reset();
  err.write.reset();
  in.read.reset();
  if (rc != 0) {
    result.err = "[runQv: cannot start " + p.binary + ": " + std::strerror(rc) + "]\n";
    return result;
  }

  setNonBlocking(out.read.get());
  setNonBlocking(err.read.get());
  std::string_view pendingInput;
  if (options.stdinData) {
    setNonBlocking(in.write.get());
    pendingInput = *options.stdinData;
    if (pendingInput.empty()) in.write.reset();
  }

  const auto deadline = Clock::now() + options.timeout;
  std::optional<ExitStatus> status;
  while (out.read.open() || err.read.open() || in.write.open()) {
    pollfd fds[3];
    nfds_t n = 0;
    Fd* owners[3];
    for (Fd* fd : {&out.read, &err.read}) {
      if (fd->open()) {
        owners[n] = fd;
        fds[n++] = {fd->get(), POLLIN, 0};
      }
    }
    if (in.write.open()) {
      owners[n] = &in.write;
      fds[n++] = {in.write.get(), POLLOUT, 0};
    }
    int ready = ::poll(fds, n, pollTimeoutMs(deadline));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; ready > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &in.write) {
        if (!writeAvailable(in.write.get(), pendingInput) || pendingInput.empty()) in.write.reset();
      } else if (!readAvailable(owners[i]->get(), owners[i] == &out.read ? result.out : result.err)) {
        owners[i]->reset();
      }
    }
    if ((status = collectIfExited(pid))) {
      // Everything the process wrote is in the pipes by now; a descendant
      // still holding them open must not keep the run going.
      if (out.read.open()) readAvailable(out.read.get(), result.out);
      if (err.read.open()) readAvailable(err.read.get(), result.err);
      break;
    }
    if (Clock::now() >= deadline) break;
  }
  status = awaitExit(pid, status, deadline);
  if (!status) {
    result.timedOut = true;
    result.err += timeoutNote(options.timeout);
    return result;
  }
  result.exitCode = status->exitCode;
  result.signal = status->signal;
  return result;
}

void PrintTo(const RunResult& result, std::ostream* os) {
  *os << "exit " << result.exitCode;
  if (result.signal) *os << ", signal " << result.signal;
  if (result.timedOut) *os << ", timed out";
  *os << "\n--- stdout ---\n" << result.out << "\n--- stderr ---\n" << result.err;
}

PtyResult runQvInPty(const std::vector<std::string>& args, const RunOptions& options, const std::string& input) {
  std::vector<PtyStep> steps;
  if (!input.empty()) steps.push_back(PtyStep{"", input, false});
  return runQvInPty(args, options, steps);
}

PtyResult runQvInPty(const std::vector<std::string>& args, const RunOptions& options,
                     const std::vector<PtyStep>& steps) {
  ignoreSigpipe();
  Prepared p = prepare(args, options, {{"TERM", "xterm-256color"}});
  PtyResult result;

  winsize size{};
  size.ws_col = options.ptyColumns;
  size.ws_row = options.ptyRows;
  int masterFd = -1;
  // Between fork and exec only async-signal-safe calls: the test process has
  // threads (the fake service's) whose locks the child must not touch.
  const char* dir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();
  pid_t pid = ::forkpty(&masterFd, nullptr, nullptr, &size);
  if (pid < 0) {
    result.output = "[runQv: cannot open a pseudo-terminal: " + std::string(std::strerror(errno)) + "]\n";
    return result;
  }
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : kResetSignals) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::closefrom(3);
    if (dir && ::chdir(dir) != 0) ::_exit(126);
    ::execve(p.binary.c_str(), p.argv.get(), p.envp.get());
    ::_exit(127);
  }
  Fd master(masterFd);
  setNonBlocking(master.get());

  std::size_t step = 0;
  std::size_t searchFrom = 0;
  std::string typing;
  std::string_view pendingInput;
  const auto deadline = Clock::now() + options.timeout;
  std::optional<ExitStatus> status;
  while (master.open()) {
    if (pendingInput.empty() && step < steps.size()) {
      const PtyStep& s = steps[step];
      auto found = result.output.find(s.waitFor, searchFrom);
      bool echoOff = true;
      if (s.waitForNoEcho) {
        termios t{};
        echoOff = ::tcgetattr(master.get(), &t) == 0 && !(t.c_lflag & ECHO);
      }
      if (found != std::string::npos && echoOff) {
        searchFrom = found + s.waitFor.size();
        typing = s.input;
        pendingInput = typing;
        ++step;
      }
    }
    pollfd fd{master.get(), static_cast<short>(POLLIN | (pendingInput.empty() ? 0 : POLLOUT)), 0};
    int ready = ::poll(&fd, 1, pollTimeoutMs(deadline));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fd.revents & POLLOUT)) writeAvailable(master.get(), pendingInput);
    // Linux reports a closed terminal as POLLHUP and a read error (EIO).
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) && !readAvailable(master.get(), result.output)) {
      master.reset();
    }
    if ((status = collectIfExited(pid))) {
      if (master.open()) readAvailable(master.get(), result.output);
      break;
    }
    if (Clock::now() >= deadline) break;
  }
  status = awaitExit(pid, status, deadline);
  if (!status) {
    result.timedOut = true;
    result.output += timeoutNote(options.timeout);
    return result;
  }
  result.exitCode = status->exitCode;
  result.signal = status->signal;
  return result;
}

}  // namespace testing_support
