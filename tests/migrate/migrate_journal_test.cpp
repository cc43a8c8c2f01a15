// The record of task creations whose marker has not reached the copy yet.
#include "migrate/migrate_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_home.h"

namespace migrate_journal_test {

const std::string kTarget = "http://127.0.0.1:9/api/v1";

TEST(CreateJournal, KeepsACreationOnRecordAcrossRunsUntilItIsSettled) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  {
    auto journal = migrate::createJournal::open(path, kTarget);
    ASSERT_TRUE(journal.begin("src-1", "First"));
    ASSERT_TRUE(journal.begin("src-2", "Second"));
  }
  auto again = migrate::createJournal::open(path, kTarget);
  auto pending = again.pending("src-1");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->title, "First");
  EXPECT_TRUE(pending->since.ends_with("Z")) << pending->since;
  ASSERT_TRUE(again.settle("src-1"));
  auto third = migrate::createJournal::open(path, kTarget);
  EXPECT_FALSE(third.pending("src-1"));
  EXPECT_TRUE(third.pending("src-2"));
}

TEST(CreateJournal, RecordsOfAnotherTargetAreNeitherSeenNorLost) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  ASSERT_TRUE(migrate::createJournal::open(path, "http://elsewhere/api/v1").begin("src-1", "First"));
  auto journal = migrate::createJournal::open(path, kTarget);
  EXPECT_FALSE(journal.pending("src-1"));
  ASSERT_TRUE(journal.begin("src-2", "Second"));
  ASSERT_TRUE(journal.settle("src-2"));
  EXPECT_TRUE(migrate::createJournal::open(path, "http://elsewhere/api/v1").pending("src-1"));
}

// The file is ours, but anything may have been left there: what cannot be a
// record reads as no record.
TEST(CreateJournal, AnUnreadableFileReadsAsEmpty) {
  testing_support::TempHome dir;
  const std::string cases[] = {
      "",
      "not json",
      "{\"target\":1}",
      "[1, \"x\", null, {\"target\": 5, \"source_id\": \"src-1\"}, {\"target\": \"" + kTarget + "\"}]",
      std::string(1000, '[') + std::string(1000, ']'),
      "[{\"target\":\"" + kTarget + "\",\"source_id\":\"src-1\",\"title\":\"\\xff\\u0007\"}",
  };
  for (const std::string& text : cases) {
    dir.write("journal.json", text);
    auto journal = migrate::createJournal::open((dir.path() / "journal.json").string(), kTarget);
    EXPECT_FALSE(journal.pending("src-1")) << text;
  }
}

}  // namespace
