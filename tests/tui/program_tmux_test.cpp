// The runtime on a real terminal: a small program built on it runs in tmux,
// which plays the user (keys, resizes) and the screen (capture-pane).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Tmux {
 public:
  // Runs `command` in a detached session of a tmux server of its own; when
  // the command ends its exit status is printed and the pane stays open.
  Tmux(int width, int height, const std::string& command) {
    static int counter = 0;
    socket_ = "qv-tui-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string wrapped = command + "; echo \"exited $?\"; stty -a | tr ' ' '\\n' | grep -x -- '-\\?icanon'; exec sleep 60";
    run("-f /dev/null new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
        quote("sh -c " + quote(wrapped)));
  }
  ~Tmux() { run("kill-server"); }

  std::string run(const std::string& args) {
    std::string cmd = "tmux -L " + socket_ + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  std::string screen() { return run("capture-pane -p -t t"); }
  std::string display(const std::string& format) { return run("display -p -t t " + quote(format)); }
  void keys(const std::string& keys) { run("send-keys -t t " + keys); }

  // Polls the screen until it shows `text`; false after ten seconds.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "screen never showed \"" << text << "\":\n" << screen();
    return false;
  }

 private:
  std::string socket_;
};

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(ProgramUnderTmux, KeysResizeHandOverAndARestoredScreen) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup --deps installs it)";
  Tmux tmux(80, 24, QV_TUI_DEMO);
  ASSERT_TRUE(tmux.waitFor("size 80x24"));
  EXPECT_EQ(tmux.display("#{alternate_on}"), "1\n");
  // A line wider than the screen is cut, not wrapped onto the next line.
  EXPECT_NE(tmux.screen().find("\n" + std::string(80, '=') + "\n"), std::string::npos);

  // Esc alone: followed at once by another key it would make that key Alt's.
  tmux.keys("j Up C-c Escape");
  ASSERT_TRUE(tmux.waitFor("keys <j><up><ctrl+c><esc>"));
  tmux.keys("Enter Tab BSpace C-b Home End PPage é");
  ASSERT_TRUE(tmux.waitFor("keys <j><up><ctrl+c><esc><enter><tab><backspace><ctrl+b><home><end><pgup><é>"));

  tmux.run("resize-window -t t -x 100 -y 30");
  ASSERT_TRUE(tmux.waitFor("size 100x30"));

  // The hand-over: the shell gets the screen and every byte typed to it.
  tmux.keys("x");
  ASSERT_TRUE(tmux.waitFor("child ready"));
  EXPECT_EQ(tmux.display("#{alternate_on}"), "0\n");
  tmux.keys("hello Enter");
  ASSERT_TRUE(tmux.waitFor("exec exit status 3"));
  EXPECT_EQ(tmux.display("#{alternate_on}"), "1\n");
  EXPECT_NE(tmux.screen().find("size 100x30"), std::string::npos);

  tmux.keys("q");
  ASSERT_TRUE(tmux.waitFor("exited 0"));
  auto screen = tmux.screen();
  EXPECT_NE(screen.find("child got hello"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\nicanon"), std::string::npos) << screen;  // line editing is back
  EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

TEST(ProgramUnderTmux, TerminalIsRestoredWhenTheProgramIsTerminated) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup --deps installs it)";
  for (const char* signal : {"TERM", "HUP"}) {
    Tmux tmux(60, 20, QV_TUI_DEMO);
    ASSERT_TRUE(tmux.waitFor("size 60x20"));
    auto screen = tmux.screen();
    auto at = screen.find("demo pid ");
    ASSERT_NE(at, std::string::npos);
    std::string pid = screen.substr(at + 9, screen.find('\n', at) - at - 9);
    ASSERT_EQ(std::system(("kill -" + std::string(signal) + " " + pid).c_str()), 0);
    ASSERT_TRUE(tmux.waitFor("exited "));
    screen = tmux.screen();
    EXPECT_NE(screen.find(std::string("exited ") + (signal[0] == 'T' ? "143" : "129")), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nicanon"), std::string::npos) << screen;
    EXPECT_EQ(tmux.display("#{alternate_on} #{cursor_flag}"), "0 1\n") << signal;
  }
}

}  // namespace
