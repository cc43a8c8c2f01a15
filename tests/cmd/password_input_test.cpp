#include "cmd/password_input.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace password_input_test {

// A pseudo-terminal pair in its default settings (canonical, echo on).
class Terminal {
 public:
  Terminal() { ok_ = ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  bool ok() const { return ok_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  tcflag_t localModes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t.c_lflag;
  }
  void type(const std::string& text) const { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }

 private:
  int master_ = -1;
  int slave_ = -1;
  bool ok_ = false;
};

// Waits until the reader has turned echo off, so what is typed next is typed
// at the password prompt. Gives up after ten seconds.
bool waitForEchoOff(const Terminal& terminal) {
  for (int i = 0; i < 10000; ++i) {
    if ((terminal.localModes() & ECHO) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A line read from a pipe that then ends: the line feed ends the line and
// what follows stays unread; input that ends first is a line only when an
// unterminated line is accepted and something came.
TEST(ReadLine, EndsAtALineFeedAndTakesAnUnterminatedLineOnlyWhenAsked) {
  struct Case {
    std::string input;
    bool acceptUnterminated;
    std::string want;  // the line, or "error: " and the message
    std::string rest;  // what stays in the pipe
  };
  const Case cases[] = {
      {"ann\nbob\n", false, "ann", "bob\n"},
      {"ann\nbob\n", true, "ann", "bob\n"},
      {"\nbob", false, "", "bob"},
      {"ann", false, "error: EOF", ""},
      {"ann", true, "ann", ""},
      {"", false, "error: EOF", ""},
      {"", true, "error: EOF", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input) + (c.acceptUnterminated ? " accepting" : ""));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
    ::close(fds[1]);
    auto line = cmd::readLine(fds[0], c.acceptUnterminated);
    EXPECT_EQ(line ? *line : "error: " + line.error().message, c.want);
    std::string rest(64, '\0');
    ssize_t got = ::read(fds[0], rest.data(), rest.size());
    ::close(fds[0]);
    ASSERT_GE(got, 0);
    EXPECT_EQ(rest.substr(0, std::size_t(got)), c.rest);
  }
}

TEST(ReadPassword, TakesOneLineAsTypedAndRestoresTheTerminal) {
  struct Case {
    const char* label;
    std::string typed;
    std::string password;
  };
  const Case cases[] = {
      {"line feed ends it", "hunter2\n", "hunter2"},
      {"spaces are kept", "  two words \n", "  two words "},
      {"return is a line end", "hunter2\r", "hunter2"},
      {"empty line", "\n", ""},
      {"end of input after the text", "hunter2\x04\x04", "hunter2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    const tcflag_t before = terminal.localModes();
    terminal.type(c.typed);
    auto password = cmd::readPassword(terminal.slave());
    ASSERT_TRUE(password) << password.error().message;
    EXPECT_EQ(*password, c.password);
    EXPECT_EQ(terminal.localModes(), before);
  }
}

TEST(ReadPassword, LeavesWhatFollowsTheLineUnread) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  terminal.type("first\nsecond\n");
  ASSERT_EQ(cmd::readPassword(terminal.slave()).value_or("?"), "first");
  ASSERT_EQ(cmd::readPassword(terminal.slave()).value_or("?"), "second");
}

TEST(ReadPassword, FailsWithoutATerminalOrWithoutInput) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "pw\n", 3), 3);
  auto fromPipe = cmd::readPassword(pipeFds[0]);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ASSERT_FALSE(fromPipe);
  EXPECT_EQ(fromPipe.error().message, "inappropriate ioctl for device");

  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  const tcflag_t before = terminal.localModes();
  terminal.type("\x04");
  auto atEnd = cmd::readPassword(terminal.slave());
  ASSERT_FALSE(atEnd);
  EXPECT_EQ(atEnd.error().message, "EOF");
  EXPECT_EQ(terminal.localModes(), before);
}

TEST(ReadPassword, EchoIsOffWhileReadingSoTheTerminalShowsNothing) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  std::string password;
  std::thread reader([&] { password = cmd::readPassword(terminal.slave()).value_or("<failed>"); });
  bool off = waitForEchoOff(terminal);
  terminal.type("hunter2\n");
  reader.join();
  ASSERT_TRUE(off);
  EXPECT_EQ(password, "hunter2");
  EXPECT_TRUE((terminal.localModes() & ECHO) != 0);
  // What the terminal would show: nothing, not even the line end.
  ASSERT_EQ(::fcntl(terminal.master(), F_SETFL, O_NONBLOCK), 0);
  char shown[64];
  EXPECT_EQ(::read(terminal.master(), shown, sizeof shown), -1);
  EXPECT_EQ(errno, EAGAIN);
}

// A signal that ends the process while it waits for the password must put
// echo back first, then end it as the signal would have.
TEST(ReadPassword, EndingSignalsRestoreEchoThenEndTheProcess) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      (void)cmd::readPassword(terminal.slave());
      ::_exit(0);
    }
    ASSERT_TRUE(waitForEchoOff(terminal));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE((terminal.localModes() & ECHO) != 0);
  }
}

TEST(ReadPassword, ASignalTheProcessIgnoresStaysIgnored) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    auto password = cmd::readPassword(terminal.slave());
    ::_exit(password && *password == "pw" && ::signal(SIGHUP, SIG_DFL) == SIG_IGN ? 0 : 1);
  }
  ASSERT_TRUE(waitForEchoOff(terminal));
  ::kill(child, SIGHUP);
  terminal.type("pw\n");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
