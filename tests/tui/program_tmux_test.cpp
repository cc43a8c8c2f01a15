// The runtime on a real terminal: a small program built on it runs in tmux,
// which plays the user (keys, resizes) and the screen.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/temp_home.h"
#include "support/tmux_session.h"

namespace {

using testing_support::TempHome;
using testing_support::TmuxOptions;
using testing_support::TmuxSession;

TmuxOptions size(int columns, int rows) {
  TmuxOptions options;
  options.columns = columns;
  options.rows = rows;
  return options;
}

TEST(ProgramUnderTmux, KeysResizeHandOverAndARestoredScreen) {
  TempHome home;
  TmuxSession tmux(home, {QV_TUI_DEMO}, size(80, 24));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.waitFor("size 80x24")) << tmux.screen();
  EXPECT_EQ(tmux.display("#{alternate_on}"), "1");
  // A line wider than the screen is cut, not wrapped onto the next line.
  EXPECT_NE(tmux.screen().find("\n" + std::string(80, '=') + "\n"), std::string::npos) << tmux.screen();

  // Esc alone: followed at once by another key it would make that key Alt's.
  tmux.keys({"j", "Up", "C-c", "Escape"});
  ASSERT_TRUE(tmux.waitFor("keys <j><up><ctrl+c><esc>")) << tmux.screen();
  tmux.keys({"Enter", "Tab", "BSpace", "C-b", "Home", "End", "PPage", "é"});
  ASSERT_TRUE(tmux.waitFor("keys <j><up><ctrl+c><esc><enter><tab><backspace><ctrl+b><home><end><pgup><é>"))
      << tmux.screen();

  tmux.resize(100, 30);
  ASSERT_TRUE(tmux.waitFor("size 100x30")) << tmux.screen();

  // The hand-over: the shell gets the screen and every byte typed to it.
  tmux.keys({"x"});
  ASSERT_TRUE(tmux.waitFor("child ready")) << tmux.screen();
  EXPECT_EQ(tmux.display("#{alternate_on}"), "0");
  tmux.type("hello");
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.waitFor("exec exit status 3")) << tmux.screen();
  EXPECT_EQ(tmux.display("#{alternate_on}"), "1");
  EXPECT_NE(tmux.screen().find("size 100x30"), std::string::npos);

  tmux.keys({"q"});
  EXPECT_EQ(tmux.waitForExit(), 0);
  EXPECT_TRUE(tmux.terminalRestored());
  EXPECT_NE(tmux.screen().find("child got hello"), std::string::npos) << tmux.screen();
  EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(ProgramUnderTmux, TerminalIsRestoredWhenTheProgramIsTerminated) {
  for (int signal : {SIGTERM, SIGHUP}) {
    TempHome home;
    TmuxSession tmux(home, {QV_TUI_DEMO}, size(60, 20));
    ASSERT_TRUE(tmux.waitFor("size 60x20")) << tmux.screen();
    auto screen = tmux.screen();
    auto at = screen.find("demo pid ");
    ASSERT_NE(at, std::string::npos);
    int pid = std::stoi(screen.substr(at + 9));
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(tmux.waitForExit(), 128 + signal) << signal;
    EXPECT_TRUE(tmux.terminalRestored()) << signal;
    EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "0 1") << signal;
  }
}

}  // namespace
