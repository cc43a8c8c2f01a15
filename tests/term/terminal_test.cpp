#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "term/mode.h"
#include "term/signals.h"
#include "term/tty.h"

namespace terminal_test {

// A pseudo-terminal for one test; the slave end is the "user's terminal".
struct Pty {
  Pty() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  termios settings() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
  int master = -1;
  int slave = -1;
};

TEST(IsTerminal, TellsATerminalFromAPipe) {
  Pty pty;
  EXPECT_TRUE(term::IsTerminal(pty.slave));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(term::IsTerminal(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ModeGuard, ChangesTheModeAndPutsItBackWhenItEnds) {
  Pty pty;
  termios before = pty.settings();
  ASSERT_TRUE(before.c_lflag & ECHO);
  {
    auto guard = term::ModeGuard::NoEcho(pty.slave);
    ASSERT_TRUE(guard) << guard.error().message;
    termios during = pty.settings();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_TRUE(during.c_lflag & ICANON);
  }
  EXPECT_TRUE(pty.settings().c_lflag & ECHO);
  {
    auto guard = term::ModeGuard::Raw(pty.slave);
    ASSERT_TRUE(guard) << guard.error().message;
    EXPECT_FALSE(pty.settings().c_lflag & (ECHO | ICANON | ISIG));
  }
  termios after = pty.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(ModeGuard, FailsOnWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto guard = term::ModeGuard::NoEcho(fds[0]);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().message, "inappropriate ioctl for device");
  ::close(fds[0]);
  ::close(fds[1]);
}

// The terminal comes back even when a signal ends the process first, and the
// signal still ends it.
TEST(ModeGuardDeathTest, AnEndingSignalRestoresTheTerminalAndStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Pty pty;
    EXPECT_EXIT(
        {
          auto guard = term::ModeGuard::Raw(pty.slave);
          if (!guard) ::_exit(3);
          ::raise(signal);
          ::_exit(4);  // not reached: the signal ends the process
        },
        testing::KilledBySignal(signal), "");
    EXPECT_TRUE(pty.settings().c_lflag & ECHO) << "signal " << signal;
    EXPECT_TRUE(pty.settings().c_lflag & ICANON) << "signal " << signal;
  }
}

TEST(StopOnSignal, TurnsEndingSignalsIntoAStopRequestAndWakesThePoller) {
  {
    term::StopOnSignal stop;
    EXPECT_EQ(stop.signal(), 0);
    ASSERT_GE(stop.fd(), 0);
    ::raise(SIGTERM);  // the process goes on
    EXPECT_EQ(stop.signal(), SIGTERM);
    char byte = 0;
    EXPECT_EQ(::read(stop.fd(), &byte, 1), 1);
  }
  // Afterwards the previous disposition is back.
  struct sigaction now {};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// What the marks saw of the stop request when they ran.
int gMarkedSignal = -1;
int gMarks = 0;
void mark(void* stop) {
  gMarkedSignal = static_cast<term::StopOnSignal*>(stop)->signal();
  ++gMarks;
}

TEST(StopOnSignal, AMarkRunsInTheHandlerBeforeTheStopIsRecordedOrAtOnceWhenOneCameAlready) {
  gMarks = 0;
  {
    term::StopOnSignal stop;
    stop.MarkOnStop(mark, &stop);
    EXPECT_EQ(gMarks, 0);
    ::raise(SIGTERM);
    EXPECT_EQ(gMarks, 1);
    EXPECT_EQ(gMarkedSignal, 0);
    EXPECT_EQ(stop.signal(), SIGTERM);
  }
  {
    term::StopOnSignal stop;
    ::raise(SIGINT);
    stop.MarkOnStop(mark, &stop);
    EXPECT_EQ(gMarks, 2);
    EXPECT_EQ(gMarkedSignal, SIGINT);
  }
  // Gone with the object that set it.
  {
    term::StopOnSignal stop;
    ::raise(SIGTERM);
  }
  EXPECT_EQ(gMarks, 2);
}

TEST(StopOnSignalDeathTest, WhileAChildHasTheTerminalOnlyInterruptsSentByAProcessStop) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        // A session of our own whose terminal is the pseudo-terminal, so
        // that Ctrl+C typed on it is sent to us by the terminal.
        ::setsid();
        Pty pty;
        ::ioctl(pty.slave, TIOCSCTTY, 0);
        term::StopOnSignal stop(term::StopOnSignal::Typed::LeaveToChild);
        if (::write(pty.master, "\x03x\n", 3) != 3) ::_exit(2);
        // The line after the Ctrl+C arrives once the Ctrl+C was handled.
        char line[8];
        if (::read(pty.slave, line, sizeof line) != 2) ::_exit(3);
        const int typed = stop.signal();
        ::kill(::getpid(), SIGINT);
        const int sent = stop.signal();
        ::_exit(typed == 0 && sent == SIGINT ? 0 : 10 + typed);
      },
      testing::ExitedWithCode(0), "");
}

// For a loop whose work may be cut short: the first request asks for a stop,
// a second one ends the process as the signal would, and SIGQUIT keeps its
// usual meaning from the first.
TEST(StopOnSignalDeathTest, WhenUrgentASecondRequestOrAQuitEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const term::StopOnSignal::Urgent urgent = term::StopOnSignal::Urgent::EndAtOnce;
  EXPECT_EXIT(
      {
        term::StopOnSignal stop(term::StopOnSignal::Typed::Stop, urgent);
        ::raise(SIGINT);
        if (stop.signal() != SIGINT) ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(
      {
        struct rlimit noCore {};  // no core file: a test has no use for one
        ::setrlimit(RLIMIT_CORE, &noCore);
        term::StopOnSignal stop(term::StopOnSignal::Typed::Stop, urgent);
        ::raise(SIGQUIT);
        ::_exit(3);
      },
      testing::KilledBySignal(SIGQUIT), "");
  // Without it, neither ends the process.
  EXPECT_EXIT(
      {
        term::StopOnSignal stop;
        ::raise(SIGINT);
        ::raise(SIGTERM);
        ::raise(SIGQUIT);
        ::_exit(stop.signal() == SIGQUIT ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StopOnSignalDeathTest, ASignalTheProcessWasStartedToIgnoreStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        Pty pty;
        auto guard = term::ModeGuard::NoEcho(pty.slave);
        ::raise(SIGHUP);
        ::_exit(guard ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
