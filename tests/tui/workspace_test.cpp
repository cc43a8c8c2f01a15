#include "tui/workspace.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include "support/env_guard.h"
#include "support/temp_home.h"
#include "support/eventually.h"

namespace tui {
namespace workspace_test {

using namespace std::chrono_literals;
using testing_support::EnvGuard;
using testing_support::TempHome;
using testing_support::eventually;

// A stand-in for the user's shell: a script in a temporary folder, named by
// SHELL while the fixture lives.
class WorkspaceTest : public ::testing::Test {
 protected:
  void shell(const std::string& body) {
    home_.write("shell.sh", "#!/bin/sh\n" + body);
    chmod((home_.path() / "shell.sh").c_str(), 0755);
    env_.set("SHELL", (home_.path() / "shell.sh").string());
  }
  std::string file(const char* name) { return (home_.path() / name).string(); }
  std::optional<std::string> read(const char* name) { return home_.read(name); }

  TempHome home_;
  EnvGuard env_;
};

TEST_F(WorkspaceTest, TypesTheCommandLineIntoTheShellAfterAPause) {
  shell("IFS= read -r line; printf '%s' \"$line\" > '" + file("typed") + "'; sleep 5\n");
  workspaceParams params{"T1", "Title", "Say 'hi'", "", "Board"};
  // The pause is the test's: it records what the typist asked for and lets
  // the line go only once the test has seen that nothing was typed before it.
  std::promise<std::chrono::milliseconds> asked;
  std::promise<void> release;
  auto ws = startWorkspaceProcess(params, 1, 1, [&, go = release.get_future().share()](std::chrono::milliseconds d) {
    asked.set_value(d);
    go.wait();
  });
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_TRUE((*ws)->isRunning());
  EXPECT_EQ((*ws)->taskID(), "T1");
  auto pause = asked.get_future();
  ASSERT_EQ(pause.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(pause.get(), 200ms);
  EXPECT_FALSE(read("typed").has_value());
  release.set_value();
  // The line holds line feeds inside its quotes; the shell reads only its
  // first line here, which is enough to see it came whole and in one piece.
  ASSERT_TRUE(eventually([&] { return read("typed").has_value(); }));
  EXPECT_EQ(*read("typed"),
            "claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" 'Board");
  (*ws)->kill();
  EXPECT_TRUE(eventually([&] { return !(*ws)->isRunning(); }));
}

TEST_F(WorkspaceTest, StartsInTheWorkingFolderOnATerminalOfItsOwn) {
  shell("pwd > '" + file("pwd") + "'; [ -t 0 ] && echo tty > '" + file("tty") + "'; ps -o sid= -p $$ > '" +
        file("sid") + "'; echo $$ > '" + file("pid") + "'\n");
  std::filesystem::create_directories(home_.path() / "work dir");
  auto ws = startWorkspaceProcess({"T1", "t", "", (home_.path() / "work dir").string(), ""});
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(eventually([&] { return !(*ws)->isRunning(); }));
  EXPECT_EQ(read("pwd"), (home_.path() / "work dir").string() + "\n");
  EXPECT_EQ(read("tty"), "tty\n");
  // A session leader: its session ID is its process ID.
  auto sid = read("sid"), pid = read("pid");
  ASSERT_TRUE(sid && pid);
  EXPECT_EQ(std::stoi(*sid), std::stoi(*pid));
}

TEST_F(WorkspaceTest, AShellOrFolderThatCannotBeUsedIsAnErrorNotAWorkspace) {
  auto missingDir = startWorkspaceProcess({"T1", "t", "", "/nonexistent/dir", ""});
  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().message, "chdir /nonexistent/dir: no such file or directory");
  env_.set("SHELL", "/nonexistent/shell");
  auto missingShell = startWorkspaceProcess({"T1", "t", "", "", ""});
  ASSERT_FALSE(missingShell);
  EXPECT_EQ(missingShell.error().message, "exec /nonexistent/shell: no such file or directory");
}

TEST_F(WorkspaceTest, KillEndsAShellThatTrapsSigterm) {
  shell("trap 'echo ignored >> \"" + file("log") + "\"' TERM\necho up > '" + file("up") +
        "'\nwhile :; do sleep 0.05; done\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""});
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(eventually([&] { return read("up").has_value(); }));
  (*ws)->kill();
  // The hang-up of its terminal ends it all the same.
  EXPECT_TRUE(eventually([&] { return !(*ws)->isRunning(); }));
  (*ws)->kill();  // a second kill is harmless
}

TEST_F(WorkspaceTest, NoDescriptorOfOneWorkspaceIsOpenInAnother) {
  // Each open descriptor's target.
  shell("for f in /proc/$$/fd/*; do readlink $f; done > '" + file("fds") + "'.$$; sleep 5\n");
  auto first = startWorkspaceProcess({"T1", "t", "", "", ""});
  ASSERT_TRUE(first);
  auto second = startWorkspaceProcess({"T2", "t", "", "", ""});
  ASSERT_TRUE(second);
  std::vector<std::string> listings;
  ASSERT_TRUE(eventually([&] {
    listings.clear();
    for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
      if (entry.path().filename().string().starts_with("fds.")) listings.push_back(*home_.read(entry.path().filename()));
    return listings.size() == 2;
  }));
  // Its own terminal as 0, 1 and 2; no master, pipe, socket or other
  // terminal of ours.
  for (const auto& fds : listings) {
    std::istringstream lines(fds);
    std::string line, terminal;
    while (std::getline(lines, line)) {
      if (line.starts_with("/dev/pts/")) {
        if (terminal.empty()) terminal = line;
        EXPECT_EQ(line, terminal) << fds;
        continue;
      }
      // The script sh reads, and the listing being written.
      EXPECT_TRUE(line.starts_with(home_.path().string() + "/")) << fds;
    }
  }
  (*first)->kill();
  (*second)->kill();
}

// The attach as the runtime runs it, on a terminal of the test's.
class AttachTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  std::future<Msg> attach(const std::shared_ptr<workspace>& ws) {
    Cmd cmd = attachWorkspace(ws);
    EXPECT_EQ(cmd.kind(), Cmd::Kind::ExecObject);
    return std::async(std::launch::async, [cmd, this] {
      cmd.object()->SetStdin(slave_);
      cmd.object()->SetStdout(slave_);
      cmd.object()->SetStderr(slave_);
      return cmd.finish(cmd.object()->Run());
    });
  }
  void typeKeys(std::string_view bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // What reached the test's terminal so far.
  std::string screen() {
    char buf[4096];
    while (true) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) break;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
    return seen_;
  }
  int master_ = -1, slave_ = -1;
  std::string seen_;
};

TEST_F(AttachTest, KeysReachTheShellUntilCtrlBracketDetaches) {
  // Echoes every line it reads; its output reaches the screen only while
  // attached.
  shell("while IFS= read -r line; do echo \"shell: $line\"; done\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""}, slave_, slave_);
  ASSERT_TRUE(ws) << ws.error().message;
  auto done = attach(*ws);
  typeKeys("one\n");
  ASSERT_TRUE(eventually([&] { return screen().find("shell: one") != std::string::npos; }));
  // Ctrl+] detaches; what came with it in the same read is dropped.
  typeKeys("two\x1dthree\n");
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto msg = done.get();
  ASSERT_TRUE(msg.is<workspaceFinishedMsg>());
  EXPECT_EQ(msg.as<workspaceFinishedMsg>()->taskID, "T1");
  EXPECT_TRUE(msg.as<workspaceFinishedMsg>()->detached);
  EXPECT_TRUE((*ws)->isRunning());
  EXPECT_EQ(screen().find("three"), std::string::npos);
  (*ws)->kill();
}

TEST_F(AttachTest, OutputBeforeTheFirstAttachWaitsForIt) {
  shell("echo first prompt; echo > '" + file("printed") + "'\ncat > /dev/null\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""}, slave_, slave_);
  ASSERT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(eventually([&] { return read("printed").has_value(); }));
  EXPECT_EQ(screen(), "");
  auto done = attach(*ws);
  EXPECT_TRUE(eventually([&] { return screen().find("first prompt") != std::string::npos; })) << screen();
  typeKeys("\x1d");
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  (*ws)->kill();
}

TEST_F(AttachTest, OutputWhileDetachedIsReadAndDroppedNotKept) {
  // Five megabytes printed while detached: the shell only gets past them if
  // they are read, and the screen must not get them at the next attach.
  // What the terminal still held then (a buffer's worth) may show.
  shell("while [ ! -e '" + file("go") + "' ]; do sleep 0.01; done\nyes hidden | head -c 5000000; echo > '" +
        file("printed") + "'\nIFS= read -r line; echo \"shown $line\"; cat > /dev/null\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""}, slave_, slave_);
  ASSERT_TRUE(ws) << ws.error().message;
  auto first = attach(*ws);
  typeKeys("\x1d");
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  home_.write("go", "");
  ASSERT_TRUE(eventually([&] { return read("printed").has_value(); }));
  auto second = attach(*ws);
  typeKeys("now\n");
  ASSERT_TRUE(eventually([&] { return screen().find("shown now") != std::string::npos; }));
  EXPECT_LT(screen().size(), 500'000u);
  typeKeys("\x1d");
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  (*ws)->kill();
}

TEST_F(AttachTest, ShellExitEndsTheAttachWithoutAKey) {
  shell("IFS= read -r line; exit 0\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""}, slave_, slave_);
  ASSERT_TRUE(ws);
  auto done = attach(*ws);
  typeKeys("bye\n");
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto msg = done.get();
  ASSERT_TRUE(msg.is<workspaceFinishedMsg>());
  EXPECT_FALSE(msg.as<workspaceFinishedMsg>()->detached);
  EXPECT_FALSE((*ws)->isRunning());
}

TEST_F(AttachTest, AttachingResizesTheShellsTerminalToRedraw) {
  // Reports each size its terminal takes.
  shell("trap 'stty size >> \"" + file("sizes") + "\"' WINCH\necho up > '" + file("up") +
        "'\nwhile :; do sleep 0.05; done\n");
  auto ws = startWorkspaceProcess({"T1", "t", "", "", ""}, slave_, slave_);
  ASSERT_TRUE(ws);
  ASSERT_TRUE(eventually([&] { return read("up").has_value(); }));
  auto done = attach(*ws);
  ASSERT_TRUE(eventually([&] { return read("sizes").value_or("").find("24 80") != std::string::npos; }));
  typeKeys("\x1d");
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  (*ws)->kill();
}

}  // namespace
}  // namespace tui
