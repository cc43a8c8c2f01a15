/*
 * Tests runQv and runQvInPty, which start a program with a cleared environment and a home
 * directory, optional input, a working directory and a timeout. They report the exit code, signal,
 * timeout and output. The built qv binary is the default program; most tests swap in /bin/sh
 * through shell() and sh(). TempHome is a directory that is removed with everything in it.
 * parseEnv and processState read env output and /proc so the tests can check the child's
 * environment and its leftover processes.
 */
#include "support/run_qv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/env_guard.h"

namespace testing_support {
namespace run_qv_test {

using namespace std::chrono_literals;

RunOptions shell() {
  RunOptions options;
  options.binary = "/bin/sh";
  return options;
}

RunResult sh(const std::string& script, RunOptions options = shell()) {
  // A caller that passes options with no binary still runs the shell.
  if (options.binary.empty()) options.binary = "/bin/sh";
  return runQv({"-c", script}, options);
}

std::map<std::string, std::string> parseEnv(const std::string& text) {
  std::map<std::string, std::string> vars;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    // Splits at the first '=', so a value may itself contain '='. A line with no '=' maps to an
    // empty value.
    vars[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return vars;
}

TEST(RunQv, EnvironmentHoldsOnlyPathHomeZoneLanguageAndSanitizerSettings) {
  EnvGuard guard;
  // Set in the test process, where they must not reach the child.
  for (const char* name : {"QV_API_KEY", "QV_CONTEXT", "HTTPS_PROXY", "http_proxy", "NO_PROXY", "TERM", "USER"}) {
    guard.set(name, "from-the-test-process");
  }
  // ASAN_OPTIONS must pass through to the child; the other two sanitizer variables are unset so
  // that their absence below is expected.
  guard.set("ASAN_OPTIONS", "detect_leaks=1");
  guard.unset("UBSAN_OPTIONS");
  guard.unset("LSAN_OPTIONS");
  RunOptions options = shell();
  // With no arguments, /usr/bin/env prints its environment, one NAME=value per line.
  options.binary = "/usr/bin/env";
  TempHome home;
  options.home = &home;
  RunResult r = runQv({}, options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto vars = parseEnv(r.out);
  std::set<std::string> names;
  for (const auto& [name, value] : vars) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"ASAN_OPTIONS", "HOME", "LANG", "PATH", "TZ"}));
  EXPECT_EQ(vars["HOME"], home.path().string());
  EXPECT_EQ(vars["TZ"], "UTC");
  EXPECT_EQ(vars["LANG"], "C.UTF-8");
  EXPECT_EQ(vars["PATH"], std::getenv("PATH"));
  EXPECT_EQ(vars["ASAN_OPTIONS"], "detect_leaks=1");
}

TEST(RunQv, ResultPrintsStatusAndBothStreams) {
  // Fields in order: out, err, exitCode, signal, timedOut. SIGKILL prints as signal 9.
  RunResult r{"out\n", "err\n", -1, SIGKILL, true};
  EXPECT_EQ(testing::PrintToString(r), "exit -1, signal 9, timed out\n--- stdout ---\nout\n\n--- stderr ---\nerr\n");
}

TEST(RunQv, TestVariablesAreAddedAndOverrideTheDefaults) {
  RunOptions options = shell();
  // Variables from the test are added last, so TZ here wins over the default UTC.
  options.env = {{"QV_API_URL", "http://127.0.0.1:1"}, {"TZ", "Europe/Paris"}};
  RunResult r = sh("printf '%s|%s' \"$QV_API_URL\" \"$TZ\"", options);
  EXPECT_EQ(r.out, "http://127.0.0.1:1|Europe/Paris");
}

TEST(RunQv, EachRunWithoutAHomeGetsAFreshEmptyOne) {
  // The file written in the first run must not show up in the second, whose home is a new,
  // different directory.
  std::string first = sh("cd \"$HOME\" && ls -A && touch left-behind && pwd").out;
  std::string second = sh("cd \"$HOME\" && ls -A && pwd").out;
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(second.find("left-behind"), std::string::npos);
}

TEST(RunQv, HeldHomeCarriesFilesIntoAndOutOfTheRun) {
  TempHome home;
  home.write(".config/qv/config.yaml", "current-context: default\n");
  RunOptions options = shell();
  options.home = &home;
  RunResult r = sh("cat \"$HOME/.config/qv/config.yaml\" && echo written > \"$HOME/.config/qv/out.txt\"", options);
  EXPECT_EQ(r.out, "current-context: default\n");
  EXPECT_EQ(home.read(".config/qv/out.txt"), "written\n");
  EXPECT_EQ(home.configDir(), home.path() / ".config" / "qv");
  EXPECT_EQ(home.read("missing"), std::nullopt);
}

TEST(RunQv, TempHomeIsRemovedWithEverythingInIt) {
  std::filesystem::path where;
  {
    TempHome home;
    where = home.path();
    home.write("a/b/c.txt", "x");
    // Removing every permission from a/ still must not stop the directory from being removed.
    std::filesystem::permissions(where / "a", std::filesystem::perms::none);
    ASSERT_TRUE(std::filesystem::exists(where));
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(RunQv, StandardInputIsDevNullUnlessTheTestFeedsIt) {
  EXPECT_EQ(sh("readlink /proc/self/fd/0").out, "/dev/null\n");
  RunOptions options = shell();
  options.stdinData = "line one\nline two";
  EXPECT_EQ(sh("cat", options).out, "line one\nline two");
  options.stdinData = "";
  // An empty stdinData still gives a pipe that closes at once, so cat ends with no output.
  EXPECT_EQ(sh("cat; echo end", options).out, "end\n");
}

TEST(RunQv, ReportsExitCodesAndSignalsAndKeepsTheStreamsApart) {
  struct Case {
    std::string script;
    int exitCode;
    int signal;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"echo fine", 0, 0, "fine\n", ""},
      {"echo out; echo err >&2; exit 1", 1, 0, "out\n", "err\n"},
      {"printf partial; exit 42", 42, 0, "partial", ""},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = sh(c.script);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(r.timedOut);
  }
}

TEST(RunQv, LargeOutputOnBothStreamsWhileReadingLargeInputDoesNotDeadlock) {
  // cat answers while input is still being written; the error stream fills
  // up at the same time.
  RunOptions options = shell();
  // 1 MiB of input is more than a pipe holds, so input has to be written while both output streams
  // are read.
  options.stdinData = std::string(1 << 20, 'i');
  RunResult r = sh("head -c 300000 /dev/zero | tr '\\0' e >&2; cat; head -c 300000 /dev/zero | tr '\\0' e >&2",
                   options);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, *options.stdinData);
  // Two runs of 300000 bytes make 600000 'e' on the error stream.
  EXPECT_EQ(r.err, std::string(600000, 'e'));
}

TEST(RunQv, InputTheProgramNeverReadsDoesNotBreakTheRun) {
  RunOptions options = shell();
  options.stdinData = std::string(1 << 20, 'x');
  // The shell closes its input before any is read, so the run must finish even though most of the
  // input cannot be delivered.
  RunResult r = sh("exec 0<&-; echo closed", options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "closed\n");
}

TEST(RunQv, WorkingDirectoryIsTheOneGiven) {
  TempHome dir;
  RunOptions options = shell();
  options.workingDir = dir.path().string();
  EXPECT_EQ(sh("pwd", options).out, dir.path().string() + "\n");
}

// "Z" for a zombie, "" once the process is gone.
std::string processState(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return "";
  // The command name in parentheses may itself contain ')', so the last one is used. The state
  // letter sits two characters after it, past a space: in "123 (sleep) S" the ')' is at 10, giving
  // "S" from index 12.
  auto close = line.rfind(')');
  return close == std::string::npos ? "?" : line.substr(close + 2, 1);
}

TEST(RunQv, ADescendantLeftRunningNeitherHoldsUpTheRunNorOutlivesIt) {
  // The background sleep keeps the output pipes open after the shell exits.
  RunResult r = sh("sleep 30 & echo $!");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut);
  ASSERT_FALSE(r.out.empty());
  // Drops the newline that echo put after the pid.
  std::string pid = r.out.substr(0, r.out.size() - 1);
  // A killed process may still be scheduled for a moment before it dies.
  std::string state = processState(pid);
  // Polls every 1 ms for up to 10 s.
  for (auto until = std::chrono::steady_clock::now() + 10s;
       state != "" && state != "Z" && std::chrono::steady_clock::now() < until; state = processState(pid)) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(state == "" || state == "Z") << "sleep " << pid << " is in state " << state;
}

TEST(RunQv, RunPastTheTimeoutIsKilledAndReportedAsFailure) {
  RunOptions options = shell();
  options.timeout = 200ms;
  // exec makes sleep the process that the timeout has to kill.
  RunResult r = sh("echo begun; exec sleep 30", options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(r.out, "begun\n");
  EXPECT_NE(r.err.find("killed after 200 ms"), std::string::npos) << r.err;
}

TEST(RunQv, MissingProgramIsReportedNotRun) {
  RunOptions options;
  options.binary = "/nonexistent/qv";
  RunResult r = runQv({"--version"}, options);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_NE(r.err.find("cannot start /nonexistent/qv"), std::string::npos) << r.err;
}

TEST(RunQv, RunsTheBuiltBinaryByDefault) {
  // A wrong path would fail to start; the binary's own output is for the
  // command tests to check.
  RunResult r = runQv({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(RunQvInPty, StandardStreamsAreATerminalOfTheRequestedSize) {
  RunOptions options = shell();
  // stty size prints rows, then columns, hence "30 100" below.
  options.ptyColumns = 100;
  options.ptyRows = 30;
  PtyResult r = runQvInPty({"-c", "[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && stty size && echo \"$TERM\""}, options, "");
  EXPECT_EQ(r.exitCode, 0);
  // The terminal reports TERM as xterm-256color, and the pty turns each "\n" into "\r\n".
  EXPECT_EQ(r.output, "30 100\r\nxterm-256color\r\n");
}

TEST(RunQvInPty, TypedInputIsEchoedByTheTerminal) {
  PtyResult r = runQvInPty({"-c", "read line; echo \"got $line\"; exit 3"}, shell(), "abc\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "abc\r\ngot abc\r\n");
}

TEST(RunQvInPty, StepsWaitForThePromptAndForEchoToBeOff) {
  // A password prompt: typed only once echo is off, so it never shows.
  std::string script = "printf 'User: '; read user; stty -echo; printf 'Password: '; read pw; stty echo; "
                       "printf '\\n%s/%s\\n' \"$user\" \"$pw\"";
  PtyResult r = runQvInPty({"-c", script}, shell(),
                           std::vector<PtyStep>{{"User: ", "ann\n", false}, {"Password: ", "hunter2\n", true}});
  EXPECT_EQ(r.exitCode, 0);
  // The password never appears, because it was typed while echo was off.
  EXPECT_EQ(r.output, "User: ann\r\nPassword: \r\nann/hunter2\r\n");
}

TEST(RunQvInPty, RunPastTheTimeoutIsKilled) {
  RunOptions options = shell();
  options.timeout = 200ms;
  PtyResult r = runQvInPty({"-c", "printf 'Password: '; exec sleep 30"}, options, "");
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_TRUE(r.output.starts_with("Password: ")) << r.output;
}

}  // namespace
}  // namespace testing_support
