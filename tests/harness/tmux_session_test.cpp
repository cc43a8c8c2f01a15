// The tmux driver the full-screen end-to-end tests use.
#include "support/tmux_session.h"

#include <gtest/gtest.h>

namespace tmux_session_test {

using testing_support::TempHome;
using testing_support::TmuxSession;

TEST(TmuxSession, TypesKeysReadsTheScreenAndReportsTheExitStatus) {
  TempHome home;
  TmuxSession session(home, {"/bin/sh", "-c", "printf 'ready\\n'; read line; printf 'got [%s] %s\\n' \"$line\" \"$HOME\"; exit 3"},
                      {.columns = 60, .rows = 10});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.waitFor("ready")) << session.screen();
  session.type("a b'c");
  session.keys({"Enter"});
  ASSERT_TRUE(session.waitFor("got [a b'c] " + home.path().string())) << session.screen();
  EXPECT_EQ(session.waitForExit(), 3);
  EXPECT_TRUE(session.terminalRestored());
}

TEST(TmuxSession, NoticesATerminalLeftInRawMode) {
  TempHome home;
  TmuxSession session(home, {"/bin/sh", "-c", "stty raw -echo; exit 0"});
  ASSERT_TRUE(session.started());
  EXPECT_EQ(session.waitForExit(), 0);
  // The script leaves the terminal raw, so it is not reported as restored.
  EXPECT_FALSE(session.terminalRestored());
}

}  // namespace
