/*
 * Checks the runtime's command and message values. A Cmd records its kind and payload, so it can
 * be inspected without running. Its function runs only on run(), and Batch drops empty commands
 * and collapses to one. A Msg is a type-tagged holder queried with is and as.
 */
#include "tui/command.h"

#include <gtest/gtest.h>

namespace tui {
namespace command_test {

struct PingMsg {
  int n = 0;
};

TEST(Cmd, IsInspectableWithoutRunningAnything) {
  int calls = 0;
  // The counter proves that building a Func does not call the lambda; only run() does.
  Cmd func = Func([&] {
    ++calls;
    return Msg(PingMsg{7});
  });
  EXPECT_EQ(func.kind(), Cmd::Kind::Func);
  EXPECT_EQ(calls, 0);
  auto msg = func.run();
  ASSERT_TRUE(msg.is<PingMsg>());
  EXPECT_EQ(msg.as<PingMsg>()->n, 7);
  EXPECT_EQ(calls, 1);

  Cmd tick = Tick(std::chrono::seconds(10), [] { return Msg(PingMsg{1}); });
  EXPECT_EQ(tick.kind(), Cmd::Kind::Tick);
  // A delay given in seconds is reported back in milliseconds: 10 s becomes 10000 ms.
  EXPECT_EQ(tick.delay(), std::chrono::milliseconds(10000));
  EXPECT_TRUE(tick.run().is<PingMsg>());

  Cmd exec = ExecProcess({"sh", "-c", "vi /tmp/x"}, [](util::Status s) { return Msg(PingMsg{s ? 0 : 1}); });
  EXPECT_EQ(exec.kind(), Cmd::Kind::ExecProcess);
  EXPECT_EQ(exec.argv(), (std::vector<std::string>{"sh", "-c", "vi /tmp/x"}));
  // finish hands the process's exit status to the callback: a failed status maps to 1 here, an
  // empty (successful) one to 0.
  EXPECT_EQ(exec.finish(util::fail("exit status 3")).as<PingMsg>()->n, 1);
  EXPECT_EQ(exec.finish({}).as<PingMsg>()->n, 0);

  EXPECT_EQ(Quit().kind(), Cmd::Kind::Quit);
  // A default Cmd is false and running it yields an empty Msg.
  EXPECT_FALSE(Cmd());
  EXPECT_TRUE(Cmd().run().empty());
}

TEST(Cmd, BatchDropsEmptyCommandsAndCollapses) {
  EXPECT_FALSE(Batch({}));
  EXPECT_FALSE(Batch({Cmd(), Cmd()}));
  // A single command left after dropping empties is returned as itself, not as a batch of one.
  EXPECT_EQ(Batch({Cmd(), Quit()}).kind(), Cmd::Kind::Quit);
  Cmd both = Batch({Quit(), Cmd(), Func([] { return Msg(); })});
  ASSERT_EQ(both.kind(), Cmd::Kind::Batch);
  ASSERT_EQ(both.children().size(), 2u);
  EXPECT_EQ(both.children()[0].kind(), Cmd::Kind::Quit);
  EXPECT_EQ(both.children()[1].kind(), Cmd::Kind::Func);
}

TEST(Msg, HoldsAnyRecordAndAnswersItsType) {
  Msg key = KeyMsg{"enter"};
  EXPECT_TRUE(key.is<KeyMsg>());
  EXPECT_FALSE(key.is<WindowSizeMsg>());
  EXPECT_EQ(key.as<KeyMsg>()->key, "enter");
  // Asking for the wrong type gives nullptr rather than throwing.
  EXPECT_EQ(key.as<PingMsg>(), nullptr);
  Msg copy = key;
  EXPECT_EQ(copy.as<KeyMsg>()->key, "enter");
  EXPECT_TRUE(Msg().empty());
}

}  // namespace
}  // namespace tui
