/*
 * Tests the WorkspaceList over real workspace processes that share one map, and the
 * WorkspacePicker of actions. The fixture points SHELL at a script before each start, records
 * every workspace in the map the list reads, and kills them all afterwards. List rows attach to,
 * kill or re-read workspaces through commands that carry the full task ID.
 */
#include "tui/workspace_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support/env_guard.h"
#include "support/temp_home.h"
#include "tui/style.h"
#include "support/eventually.h"
#include "plain_text.h"

namespace tui {
namespace workspace_list_test {

using namespace std::chrono_literals;
using testing_support::eventually;

// Real workspaces on a stand-in shell: one that waits, one that exits.
class WorkspaceListTest : public ::testing::Test {
 protected:
  // Two scripts stand in for the shell: one loops forever and one exits at once. Both must be
  // executable to be started.
  void SetUp() override {
    home_.write("wait.sh", "#!/bin/sh\nwhile :; do sleep 0.05; done\n");
    home_.write("exit.sh", "#!/bin/sh\nexit 0\n");
    chmod((home_.path() / "wait.sh").c_str(), 0755);
    chmod((home_.path() / "exit.sh").c_str(), 0755);
  }
  void TearDown() override {
    // Kills every workspace left in the map so that no looping script outlives its test.
    for (auto& [id, ws] : *map_) ws->kill();
  }
  std::shared_ptr<workspace> start(const std::string& id, const std::string& title, const char* script) {
    // SHELL is set before each start to pick which script the workspace runs.
    env_.set("SHELL", (home_.path() / script).string());
    auto ws = startWorkspaceProcess({id, title, "", "", ""});
    EXPECT_TRUE(ws) << (ws ? "" : ws.error().message);
    (*map_)[id] = *ws;
    return *ws;
  }

  testing_support::TempHome home_;
  testing_support::EnvGuard env_;
  std::shared_ptr<workspaceMap> map_ = std::make_shared<workspaceMap>();
};

TEST_F(WorkspaceListTest, RowsShowShortIDCutTitleAndStatus) {
  SetColorProfile(ColorProfile::NoColor);
  start("aaaaaaaa-1111", std::string(51, 'x'), "wait.sh");
  auto ended = start("bbbbbbbb-2222", "Short", "exit.sh");
  // Waits until the exiting script has ended so that its row reads exited rather than running.
  ASSERT_TRUE(eventually([&] { return !ended->isRunning(); }));
  WorkspaceList list(map_, 60, 6);
  EXPECT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.taskIDs(), (std::vector<std::string>{"aaaaaaaa-1111", "bbbbbbbb-2222"}));
  auto view = plain(list.View());
  // At width 60 the short ID is the first eight characters, and the 51-character title is cut to
  // 33 characters plus an ellipsis.
  EXPECT_NE(view.find(" aaaaaaaa    " + std::string(33, 'x') + "…  running "), std::string::npos) << view;
  EXPECT_NE(view.find(" bbbbbbbb    Short"), std::string::npos) << view;
  EXPECT_NE(view.find("exited"), std::string::npos) << view;
}

// Tasks made within a minute of each other can share their first 8
// characters: each row still attaches and kills its own workspace.
TEST_F(WorkspaceListTest, ARowActsOnItsOwnWorkspaceWhenShortIDsCoincide) {
  start("0192f1a4-aaaa-7000", "Older", "wait.sh");
  start("0192f1a4-bbbb-7000", "Newer", "wait.sh");
  WorkspaceList list(map_, 80, 10);
  // Down selects the row of 0192f1a4-bbbb-7000. The attach and kill commands must name it in full,
  // not by the shared prefix.
  list.Update(KeyMsg{"down"});
  auto attach = list.Update(KeyMsg{"enter"}).run();
  ASSERT_TRUE(attach.is<workspaceAttachMsg>());
  EXPECT_EQ(attach.as<workspaceAttachMsg>()->taskID, "0192f1a4-bbbb-7000");
  auto kill = list.Update(KeyMsg{"x"}).run();
  ASSERT_TRUE(kill.is<workspaceKillMsg>());
  EXPECT_EQ(kill.as<workspaceKillMsg>()->taskID, "0192f1a4-bbbb-7000");
}

TEST_F(WorkspaceListTest, EnterAttachesXKillsRRereads) {
  start("aaaaaaaa-1111", "A", "wait.sh");
  start("bbbbbbbb-2222", "B", "wait.sh");
  WorkspaceList list(map_, 80, 10);
  list.Update(KeyMsg{"down"});
  auto attach = list.Update(KeyMsg{"enter"});
  ASSERT_EQ(attach.kind(), Cmd::Kind::Func);
  ASSERT_TRUE(attach.run().is<workspaceAttachMsg>());
  // Running the same command twice gives the same message each time.
  EXPECT_EQ(attach.run().as<workspaceAttachMsg>()->taskID, "bbbbbbbb-2222");
  auto kill = list.Update(KeyMsg{"x"});
  ASSERT_TRUE(kill.run().is<workspaceKillMsg>());
  EXPECT_EQ(kill.run().as<workspaceKillMsg>()->taskID, "bbbbbbbb-2222");
  // "r" re-reads statuses from the map.
  (*map_)["bbbbbbbb-2222"]->kill();
  ASSERT_TRUE(eventually([&] { return !(*map_)["bbbbbbbb-2222"]->isRunning(); }));
  // The list keeps the statuses it read until r asks for them again, so the killed shell does not
  // yet show as exited. The r key itself returns no command.
  EXPECT_EQ(plain(list.View()).find("exited"), std::string::npos);
  EXPECT_FALSE(list.Update(KeyMsg{"r"}));
  EXPECT_NE(plain(list.View()).find("exited"), std::string::npos);
}

TEST(WorkspaceListEmpty, ShowsOnlyHeadingsAndIgnoresEnterAndX) {
  WorkspaceList list(std::make_shared<workspaceMap>(), 80, 5);
  EXPECT_EQ(list.ItemCount(), 0);
  // With no rows, enter and x return an empty command.
  EXPECT_FALSE(list.Update(KeyMsg{"enter"}));
  EXPECT_FALSE(list.Update(KeyMsg{"x"}));
  auto lines = plain(list.View());
  EXPECT_TRUE(lines.starts_with(" TASK ID     TITLE")) << lines;
}

TEST(WorkspacePicker, EnterChoosesTheActionUnderTheCursor) {
  WorkspacePicker picker("T-1", "Title", 60, 10);
  EXPECT_EQ(picker.ItemCount(), 5);
  auto first = picker.Update(KeyMsg{"enter"});
  ASSERT_TRUE(first.run().is<workspaceActionSelectedMsg>());
  EXPECT_EQ(first.run().as<workspaceActionSelectedMsg>()->action.label, "Start Implementation");
  // Ten j presses on five items stop at the last one, Open Shell.
  for (int i = 0; i < 10; ++i) picker.Update(KeyMsg{"j"});
  auto last = picker.Update(KeyMsg{"enter"}).run();
  ASSERT_TRUE(last.is<workspaceActionSelectedMsg>());
  const auto& chosen = *last.as<workspaceActionSelectedMsg>();
  EXPECT_EQ(chosen.action.label, "Open Shell");
  EXPECT_EQ(chosen.taskID, "T-1");
  EXPECT_EQ(chosen.taskTitle, "Title");
  // Letters other than j and k do not move it.
  picker.Update(KeyMsg{"g"});
  EXPECT_EQ(picker.Update(KeyMsg{"enter"}).run().as<workspaceActionSelectedMsg>()->action.label, "Open Shell");
}

}  // namespace
}  // namespace tui
