// The runtime on a real terminal: a small program built on it runs in tmux,
// which plays the user (keys, resizes) and the screen.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/temp_home.h"
#include "support/tmux_session.h"

namespace program_tmux_test {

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

// The demo's process ID, from its screen.
int demoPid(const TmuxSession& tmux) {
  auto screen = tmux.screen();
  auto at = screen.find("demo pid ");
  return at == std::string::npos ? -1 : std::stoi(screen.substr(at + 9));
}

TEST(ProgramUnderTmux, AChildStartsCleanAndInterruptsDuringAHandOverAreItsAlone) {
  TempHome home;
  TmuxSession tmux(home, {QV_TUI_DEMO}, size(80, 24));
  ASSERT_TRUE(tmux.waitFor("size 80x24")) << tmux.screen();
  const int demo = demoPid(tmux);
  ASSERT_GT(demo, 0);
  tmux.keys({"c"});
  ASSERT_TRUE(tmux.waitFor("child ready")) << tmux.screen();
  const std::string screen = tmux.screen();
  // Standard input, output and error, and the listing's own directory: none
  // of the runtime's descriptors, no blocked and no ignored signal.
  auto fds = screen.find("fds ");
  ASSERT_NE(fds, std::string::npos) << screen;
  std::string line = screen.substr(fds, screen.find('\n', fds) - fds);
  line.erase(line.find_last_not_of(' ') + 1);
  EXPECT_EQ(line, "fds 0 1 2 3");
  EXPECT_NE(screen.find("SigBlk: 0000000000000000"), std::string::npos) << screen;
  EXPECT_NE(screen.find("SigIgn: 0000000000000000"), std::string::npos) << screen;

  // Ctrl+C typed while the child has the terminal interrupts the child
  // alone: the UI goes on.
  tmux.keys({"C-c"});
  ASSERT_TRUE(tmux.waitFor("exec signal: Interrupt")) << tmux.screen();
  tmux.keys({"q"});
  EXPECT_EQ(tmux.waitForExit(), 0);
  EXPECT_TRUE(tmux.terminalRestored());
}

TEST(ProgramUnderTmux, TerminalIsRestoredWhenTheProgramIsTerminated) {
  for (int signal : {SIGTERM, SIGHUP}) {
    TempHome home;
    TmuxSession tmux(home, {QV_TUI_DEMO}, size(60, 20));
    ASSERT_TRUE(tmux.waitFor("size 60x20")) << tmux.screen();
    const int pid = demoPid(tmux);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, signal), 0);
    EXPECT_EQ(tmux.waitForExit(), 128 + signal) << signal;
    EXPECT_TRUE(tmux.terminalRestored()) << signal;
    EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "0 1") << signal;
  }
}

}  // namespace
