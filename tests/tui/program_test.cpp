#include "tui/program.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tui {
namespace program_test {

// A terminal for the program: the test types on the master side and reads
// what the program draws there.
class PtyTerminal {
 public:
  PtyTerminal(int width, int height) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty failed";
  }
  ~PtyTerminal() {
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }

  void type(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  void resize(int width, int height) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(width);
    ws.ws_row = static_cast<unsigned short>(height);
    ioctl(master_, TIOCSWINSZ, &ws);
    kill(getpid(), SIGWINCH);
  }

  // Reads output until `needle` appears after what earlier waits consumed;
  // false after five seconds without it.
  bool waitFor(std::string_view needle) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
      auto at = seen_.find(needle, consumed_);
      if (at != std::string::npos) {
        consumed_ = at + needle.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  const std::string& output() const { return seen_; }

 private:
  int master_ = -1, slave_ = -1;
  std::string seen_;
  std::size_t consumed_ = 0;
};

struct PingMsg {};

// Tells whoever waits on it when the last copy of a message is gone.
struct Sentinel {
  std::shared_ptr<std::promise<void>> gone;
  ~Sentinel() {
    if (gone) gone->set_value();
  }
};
struct LateMsg {
  std::shared_ptr<Sentinel> sentinel;
};

// Takes the terminal and leaves it the way a careless program would: bracketed
// paste, mouse reporting and application cursor keys on.
class CarelessObject : public ExecObject {
 public:
  void SetStdin(int) override {}
  void SetStdout(int fd) override { out_ = fd; }
  void SetStderr(int) override {}
  util::Status Run() override {
    const std::string_view modes = "careless\x1b[?2004h\x1b[?1000h\x1b[?1h";
    if (write(out_, modes.data(), modes.size()) != static_cast<ssize_t>(modes.size())) return util::fail("write failed");
    return {};
  }

 private:
  int out_ = -1;
};

// Shows what it received on one line; "q" quits, "f" asks for a background
// message, "s" starts `slow`, "x" hands the terminal to a shell that reads a
// line and exits 3.
struct Recorder {
  std::string line = "start";
  std::function<Cmd()> slow;
  Cmd Init() { return {}; }
  std::pair<Recorder, Cmd> Update(const Msg& msg) {
    Recorder next = *this;
    if (auto* size = msg.as<WindowSizeMsg>()) next.line = "size " + std::to_string(size->width) + "x" + std::to_string(size->height);
    if (msg.is<PingMsg>()) next.line = "ping";
    if (auto* done = msg.as<util::Status>()) next.line = *done ? "exit ok" : "exit: " + done->error().message;
    if (auto* key = msg.as<KeyMsg>()) {
      if (key->key == "q") return {next, Quit()};
      if (key->key == "f") return {next, Func([] { return Msg(PingMsg{}); })};
      if (key->key == "s" && slow) return {next, slow()};
      if (key->key == "o")
        return {next, Exec(std::make_shared<CarelessObject>(), [](util::Status s) { return Msg(s); })};
      if (key->key == "x")
        return {next, ExecProcess({"sh", "-c", "read x; echo \"got $x\"; exit 3"}, [](util::Status s) { return Msg(s); })};
      next.line = "key " + key->key;
    }
    return {next, {}};
  }
  std::string View() { return "[" + line + "]"; }
};

std::future<util::Status> start(Recorder& model, PtyTerminal& term) {
  return std::async(std::launch::async, [&] {
    return RunModel(model, {.altScreen = true, .input = term.slave(), .output = term.slave()});
  });
}

TEST(Program, DeliversSizeKeysAndBackgroundMessagesThenQuits) {
  PtyTerminal term(40, 10);
  Recorder model;
  auto done = start(model, term);
  ASSERT_TRUE(term.waitFor("\x1b[?1049h"));
  ASSERT_TRUE(term.waitFor("[size 40x10]"));
  term.type("\x1b[A");
  ASSERT_TRUE(term.waitFor("[key up]"));
  term.type("\x03");
  ASSERT_TRUE(term.waitFor("[key ctrl+c]"));
  term.type("f");
  ASSERT_TRUE(term.waitFor("[ping]"));
  term.type("\x1b");  // a lone Esc, after the pause
  ASSERT_TRUE(term.waitFor("[key esc]"));
  term.resize(50, 12);
  ASSERT_TRUE(term.waitFor("[size 50x12]"));
  term.type("q");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(term.waitFor("\x1b[?1049l"));
}

TEST(Program, HandsTheTerminalToAChildAndTakesItBack) {
  PtyTerminal term(40, 10);
  Recorder model;
  auto done = start(model, term);
  ASSERT_TRUE(term.waitFor("[size 40x10]"));
  term.type("x");
  // Once the screen is given back, what is typed is the child's: the loop
  // reads nothing while the child runs.
  ASSERT_TRUE(term.waitFor("\x1b[?1049l"));
  term.type("hello\n");
  ASSERT_TRUE(term.waitFor("got hello"));
  ASSERT_TRUE(term.waitFor("\x1b[?1049h"));
  ASSERT_TRUE(term.waitFor("[exit: exit status 3]"));
  term.type("q");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(Program, ModesAChildLeftOnAreResetWhenTheTerminalIsTakenBack) {
  PtyTerminal term(40, 10);
  Recorder model;
  auto done = start(model, term);
  ASSERT_TRUE(term.waitFor("[size 40x10]"));
  term.type("o");
  ASSERT_TRUE(term.waitFor("careless"));
  for (std::string_view reset : {"\x1b[?2004l", "\x1b[?1000l", "\x1b[?1l"}) EXPECT_TRUE(term.waitFor(reset)) << reset.substr(1);
  ASSERT_TRUE(term.waitFor("\x1b[?1049h"));
  ASSERT_TRUE(term.waitFor("[exit ok]"));
  term.type("q");
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(done.get());
}

TEST(Program, QuitsWithoutWaitingForACommandInFlight) {
  PtyTerminal term(40, 10);
  // The command blocks until the test opens the gate, as a request to a
  // service that takes 30 seconds would.
  auto gate = std::make_shared<std::promise<void>>();
  auto gone = std::make_shared<std::promise<void>>();
  std::future<void> messageGone = gone->get_future();
  std::shared_future<void> opened = gate->get_future().share();
  Recorder model;
  model.slow = [opened, gone] {
    return Func([opened, gone] {
      opened.wait();
      auto sentinel = std::make_shared<Sentinel>();
      sentinel->gone = gone;
      return Msg(LateMsg{sentinel});
    });
  };
  auto done = start(model, term);
  ASSERT_TRUE(term.waitFor("[size 40x10]"));
  term.type("s");
  term.type("q");
  const bool quitAtOnce = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!quitAtOnce) gate->set_value();  // lets a runtime that waits end the test
  ASSERT_TRUE(quitAtOnce);
  EXPECT_TRUE(done.get());
  EXPECT_EQ(messageGone.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  // The command finishes after the loop has gone: its message is still
  // delivered somewhere alive, then dropped with it.
  gate->set_value();
  EXPECT_EQ(messageGone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Program, RefusesInputThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Recorder model;
  auto status = RunModel(model, {.input = fds[0], .output = fds[1]});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "the terminal UI needs a terminal: its input is not one");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tui
