// Starting children: what they inherit, and how failures to start them are
// reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/env_guard.h"
#include "support/temp_home.h"
#include "sys/spawn.h"

namespace sys {
namespace spawn_test {

// Runs the spec with standard output into a pipe; what the child wrote and
// its exit status.
struct Ran {
  std::string out;
  int status = -1;
};
// Sets the spec's standard output to a close-on-exec pipe, so the read end never reaches the
// child; on a failed Spawn the test fails and an empty output with status -1 comes back.
Ran runCapturing(SpawnSpec spec) {
  int pipe[2];
  EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  spec.out = pipe[1];
  auto pid = Spawn(spec);
  ::close(pipe[1]);
  Ran ran;
  if (!pid) {
    ADD_FAILURE() << pid.error().error.message;
    ::close(pipe[0]);
    return ran;
  }
  char buf[4096];
  // Reads to end of file before waiting, so a child writing more than the pipe holds is never left
  // blocked.
  for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;) ran.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  ::waitpid(*pid, &ran.status, 0);
  return ran;
}

// The hexadecimal mask on the line of /proc/<pid>/status that starts with `key`.
unsigned long long maskOf(const std::string& status, const std::string& key) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    // stoull skips the tab after the colon and reads hex, e.g. "SigIgn:\t0000000000001000" gives
    // 0x1000.
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1), nullptr, 16);
  }
  ADD_FAILURE() << "no " << key << " in:\n" << status;
  // All bits set, so any comparison against an expected mask also fails.
  return ~0ULL;
}

// Signals are numbered from 1 and mask bits from 0, e.g. signal 13 is 1 << 12 = 0x1000.
unsigned long long bit(int signal) { return 1ULL << (signal - 1); }

TEST(Spawn, ChildStartsWithNoSignalBlockedAndOnlyTheAskedSignalsIgnored) {
  // What this process set up for itself must not reach the child.
  struct sigaction ignore {}, oldUsr2 {};
  // The parent ignores SIGUSR2 and blocks SIGTERM; both are undone once the two children have run.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGUSR2, &ignore, &oldUsr2);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &oldMask);

  // cat reads its own /proc/self/status, so the masks are the child's after exec.
  Ran plain = runCapturing({.argv = {"cat", "/proc/self/status"}});
  Ran asked = runCapturing({.argv = {"cat", "/proc/self/status"}, .ignored = {SIGUSR1, SIGPIPE}});

  ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);

  EXPECT_EQ(maskOf(plain.out, "SigBlk"), 0u);
  EXPECT_EQ(maskOf(plain.out, "SigIgn"), 0u);
  EXPECT_EQ(maskOf(asked.out, "SigBlk"), 0u);
  // SIGUSR2, ignored in the parent, must not show up here.
  EXPECT_EQ(maskOf(asked.out, "SigIgn"), bit(SIGUSR1) | bit(SIGPIPE));
}

TEST(Spawn, GivenEnvironmentReplacesOursAndNoOtherDescriptorIsOpen) {
  testing_support::EnvGuard env;
  env.set("QV_SPAWN_TEST_OURS", "ours");
  int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // F_DUPFD takes the lowest free descriptor at or above 50 and does not set close-on-exec, so
  // only Spawn itself can keep this one from the child.
  int leaked = ::fcntl(opened, F_DUPFD, 50);  // without close-on-exec
  ::close(opened);
  ASSERT_GE(leaked, 50);
  // The shell prints both variables, then checks its own /proc fd folder for the leaked number.
  const std::string script = "echo \"[$QV_SPAWN_TEST_OURS][$GIVEN]\"; [ -e /proc/$$/fd/" + std::to_string(leaked) +
                             " ] && echo leaked || echo closed";

  Ran ours = runCapturing({.argv = {"/bin/sh", "-c", script}});
  Ran given = runCapturing({.argv = {"/bin/sh", "-c", script}, .env = std::vector<std::string>{"GIVEN=given"}});
  ::close(leaked);

  EXPECT_EQ(ours.out, "[ours][]\nclosed\n");
  EXPECT_EQ(given.out, "[][given]\nclosed\n");
}

TEST(Spawn, ProgramOrFolderThatCannotBeUsedIsReportedNotRun) {
  testing_support::TempHome dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin);
  // Found on PATH but not executable, with no other program of that name
  // further on: the permission problem is what the user needs to hear.
  std::ofstream(bin / "notexec") << "#!/bin/sh\n";
  ::chmod((bin / "notexec").c_str(), 0644);
  testing_support::EnvGuard env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");

  const struct {
    SpawnSpec spec;
    SpawnFailure::Step step;
    std::string message;
  } cases[] = {
      {{.argv = {"qv-no-such-program"}}, SpawnFailure::Step::Exec,
       "exec qv-no-such-program: no such file or directory"},
      {{.argv = {"notexec"}}, SpawnFailure::Step::Exec, "exec notexec: permission denied"},
      {{.argv = {"true"}, .dir = "/nonexistent/dir"}, SpawnFailure::Step::Chdir,
       "chdir /nonexistent/dir: no such file or directory"},
      {{}, SpawnFailure::Step::Start, "nothing to run"},
  };
  for (const auto& c : cases) {
    auto pid = Spawn(c.spec);
    ASSERT_FALSE(pid.has_value()) << c.message;
    EXPECT_EQ(pid.error().step, c.step) << c.message;
    EXPECT_EQ(pid.error().error.message, c.message);
  }
}

TEST(Spawn, FindsTheProgramOnPATHAndRunsItInTheFolderGiven) {
  testing_support::TempHome dir;
  Ran ran = runCapturing({.argv = {"pwd"}, .dir = dir.path().string()});
  // canonical resolves any symbolic links in the temporary path, matching the resolved folder pwd
  // prints.
  EXPECT_EQ(ran.out, std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0);
}

TEST(Start, AChildOnATerminalOfItsOwnLeadsItsSessionThereAtTheAskedSize) {
  // The script prints the rows and columns, the shell's session id, then its own pid.
  auto child = Start({.argv = {"/bin/sh", "-c", "stty size; ps -o sid= -p $$; echo $$"}, .terminal = TerminalSize{50, 120}});
  ASSERT_TRUE(child) << child.error().error.message;
  EXPECT_TRUE(::fcntl(child->terminal, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(child->terminal, F_GETFL) & O_NONBLOCK);
  // Read until the terminal hangs up, once the child has ended.
  std::string out;
  for (;;) {
    char buf[256];
    ssize_t n = ::read(child->terminal, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{child->terminal, POLLIN, 0};
      ::poll(&p, 1, 10000);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(child->terminal);
  int status = -1;
  ::waitpid(child->pid, &status, 0);
  EXPECT_EQ(status, 0);
  std::istringstream lines(out);
  std::string size, sid, pid;
  std::getline(lines, size);
  lines >> sid >> pid;
  // The terminal turns each newline into CR LF, so getline keeps the "\r".
  EXPECT_EQ(size, "50 120\r");
  // Equal session id and pid mean the shell leads its own session.
  EXPECT_EQ(sid, pid);
  EXPECT_EQ(std::stoi(pid), child->pid);
}

TEST(Start, SpawnRefusesASpecThatAsksForATerminal) {
  // Asking for a terminal at all, even at a default size, makes Spawn refuse the spec.
  auto pid = Spawn({.argv = {"/bin/true"}, .terminal = TerminalSize{}});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().error.message, "a terminal needs sys::Start");
}

}  // namespace
}  // namespace sys
