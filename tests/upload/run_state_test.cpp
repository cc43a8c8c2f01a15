// The state `sync resource` keeps for one folder and target: the lock that
// lets one run at a time upload it, and the journal of confirmed uploads
// whose mark is still to be written.
#include "upload/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/env_guard.h"
#include "support/temp_home.h"

namespace run_state_test {

class RunStateTest : public ::testing::Test {
 protected:
  RunStateTest() {
    home.write("photos/a.txt", "alpha\n");
    env.set("HOME", home.path().string());
  }

  std::string folder() const { return (home.path() / "photos").string(); }

  // The journal files the state keeps, whatever their names.
  std::vector<std::filesystem::path> journals() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() / ".config/qv/uploads")) {
      if (entry.path().string().ends_with(".pending.json")) found.push_back(entry.path());
    }
    return found;
  }

  testing_support::TempHome home;
  testing_support::EnvGuard env;
};

TEST_F(RunStateTest, OneRunAtATimeHoldsAFolderAndTarget) {
  auto first = upload::RunState::Open(folder(), "http://127.0.0.1:1\n/");
  ASSERT_TRUE(first) << first.error().message;
  // The same folder spelled another way is the same folder.
  auto again = upload::RunState::Open(folder() + "/./", "http://127.0.0.1:1\n/");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message,
            "another sync resource of " + folder() + "/./ to this target is already running");
  EXPECT_TRUE(upload::RunState::Open(folder(), "http://127.0.0.1:1\n/backup/"));
  EXPECT_TRUE(upload::RunState::Open(folder(), "http://127.0.0.1:2\n/"));
  first->reset();
  EXPECT_TRUE(upload::RunState::Open(folder(), "http://127.0.0.1:1\n/"));
}

TEST_F(RunStateTest, MarksStillToWriteOutliveTheRunThatNotedThem) {
  {
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state);
    ASSERT_TRUE((*state)->remember({"res-1", "/", "a.txt", "aa", 1700000000, 6}));
    ASSERT_TRUE((*state)->remember({"res-2", "/sub/", "sub/b.txt", "bb", 1700000100, 7}));
    ASSERT_TRUE((*state)->remember({"res-1", "/", "a.txt", "cc", 1700000200, 8}));
  }
  auto state = upload::RunState::Open(folder(), "t");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)->warning, "");
  auto pending = (*state)->pending();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].id, "res-2");
  EXPECT_EQ(pending[1].sha256, "cc");
  EXPECT_EQ(pending[1].size, 8);
  ASSERT_TRUE((*state)->forget("res-2"));
  state->reset();
  state = upload::RunState::Open(folder(), "t");
  ASSERT_TRUE(state);
  ASSERT_EQ((*state)->pending().size(), 1u);
  EXPECT_EQ((*state)->pending()[0].id, "res-1");
}

TEST_F(RunStateTest, ADamagedJournalIsSaidAndStartsAfresh) {
  {
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state);
    ASSERT_TRUE((*state)->remember({"res-1", "/", "a.txt", "aa", 1, 6}));
  }
  ASSERT_EQ(journals().size(), 1u);
  const std::filesystem::path journal = journals()[0];
  const std::string damaged[] = {
      "",
      "{\"marks\": [",
      std::string(8 << 20, '['),
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"marks": [{"id": 7}]})",
      R"({"marks": [{"id": "", "folder": "/", "path": "a", "sha256": "x", "mtime": 1, "size": 1}]})",
      R"(["marks"])",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text.substr(0, 40));
    home.write(std::filesystem::relative(journal, home.path()), text);
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_NE((*state)->warning.find("the journal of unwritten marks " + journal.string()), std::string::npos)
        << (*state)->warning;
    EXPECT_TRUE((*state)->pending().empty());
  }
}

}  // namespace run_state_test
