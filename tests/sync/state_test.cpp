#include "sync/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_home.h"

namespace state_test {

using testing_support::TempHome;

const std::string kID = "aaaaaaaa-0000-4000-8000-000000000001";

qvsync::SyncState readFrom(const std::string& text) {
  TempHome dir;
  dir.write(".qv-sync-state.json", text);
  return qvsync::ReadSyncState(dir.path().string());
}

// Values a hand or a damaged disk may put in the file: each entry of the
// wrong shape is dropped, never taken for a version this client saw.
TEST(SyncState, EntriesOfTheWrongShapeAreDropped) {
  const std::string digest = "0123456789abcdef";
  const std::vector<std::string> hostile = {
      R"({"tasks":{")" + kID + R"(":[9223372036854775807,"",""]}})",
      R"({"tasks":{")" + kID + R"(":[-1,"",""]}})",
      R"({"tasks":{")" + kID + R"(":[18446744073709551615,"",""]}})",
      R"({"tasks":{")" + kID + R"(":["1700000000000000000","",""]}})",
      R"({"tasks":{")" + kID + R"(":[1700000000000000000,"not hex",""]}})",
      R"({"tasks":{"../etc":[1700000000000000000,"",""]}})",
      R"({"known":{")" + kID + R"(":9223372036854775807}})",
      R"({"known":{")" + kID + R"(":1.5}})",
      R"({"tasks":{")" + kID + R"(":[1700000000000000000]}})",
  };
  for (const auto& text : hostile) EXPECT_TRUE(readFrom(text).Tasks.empty()) << text;

  const std::vector<std::string> badFiles = {
      R"({"files":{"a/b.md":[1,2,")" + digest + R"("]}})",
      R"({"files":{"A.md":[-2,2,""]}})",
      R"({"files":{"A.md":[1,2,"xyz"]}})",
      R"({"files":{"A.md":"1,2"}})",
  };
  for (const auto& text : badFiles) EXPECT_TRUE(readFrom(text).Files.empty()) << text;

  auto ok = readFrom(R"({"tasks":{")" + kID + R"(":[1700000000000000000,")" + digest + R"(","A.md"]},)"
                     R"("files":{"A.md":[12,1700000000123456789,")" + digest + R"("]}})");
  ASSERT_EQ(ok.Tasks.size(), 1u);
  EXPECT_EQ(ok.Tasks[kID].At, 1700000000000000000);
  EXPECT_EQ(ok.Tasks[kID].File, "A.md");
  ASSERT_EQ(ok.Files.size(), 1u);
  EXPECT_EQ(ok.Files["A.md"].MtimeNanos, 1700000000123456789);
  EXPECT_FALSE(ok.Missing);
}

// A folder synced by an older release keeps what its state said: versions,
// deleted tasks and pending creations.
TEST(SyncState, AnOlderFileReadsWithoutLoss) {
  auto state = readFrom(R"({"known":{")" + kID + R"(":1700000000000000000},"gone":[")" + kID +
                        R"("],"creating":[{"file":"New.md","title":"New","since":"2025-01-01T10:00:00Z"}]})");
  ASSERT_EQ(state.Tasks.size(), 1u);
  EXPECT_EQ(state.Tasks[kID].At, 1700000000000000000);
  EXPECT_TRUE(state.Gone.contains(kID));
  ASSERT_EQ(state.Creating.size(), 1u);
  EXPECT_EQ(state.Creating[0].LegacyTitle, "New");
  EXPECT_EQ(state.Creating[0].File, "New.md");

  TempHome dir;
  EXPECT_TRUE(qvsync::ReadSyncState(dir.path().string()).Missing);
  EXPECT_TRUE(readFrom("{truncated").Missing);
}

TEST(SyncState, WrittenStateReadsBackTheSame) {
  TempHome dir;
  qvsync::SyncState state;
  state.Files["A.md"] = {12, 1700000000123456789, qvsync::ContentDigest("a")};
  state.Tasks[kID] = {1700000000000000001, qvsync::ContentDigest("t"), "A.md"};
  qvsync::PendingCreate pending;
  pending.Kind = "note";
  pending.File = "N.md";
  pending.TaskID = kID;
  pending.Title = pending.Description = pending.Status = pending.Tags = qvsync::ContentDigest("x");
  pending.SinceMillis = 1700000000000;
  state.Creating.push_back(pending);
  state.ClockOffsetMillis = -3000;
  ASSERT_TRUE(qvsync::WriteSyncState(dir.path().string(), state));
  auto back = qvsync::ReadSyncState(dir.path().string());
  EXPECT_EQ(back.Files["A.md"].Digest, state.Files["A.md"].Digest);
  EXPECT_EQ(back.Tasks[kID].At, 1700000000000000001);
  ASSERT_EQ(back.Creating.size(), 1u);
  EXPECT_EQ(back.Creating[0].TaskID, kID);
  EXPECT_EQ(back.Creating[0].SinceMillis, 1700000000000);
  EXPECT_EQ(back.ClockOffsetMillis, -3000);
}

// A state file that cannot be used is a lost history, and says why: one
// nested past any record is refused before it is built, and one whose
// every entry is refused keeps nothing.
TEST(SyncState, AFileNestedTooDeepOrWithNoUsableEntryIsLostWithItsReason) {
  struct Case {
    std::string text, damage;
  };
  const Case cases[] = {
      {R"({"files":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "JSON nested deeper than 256 levels"},
      {R"({"files":{"A.md":"junk"},"tasks":{"not-an-id":[1700000000000000000,"",""]},"gone":[7]})",
       "none of its entries can be read"},
      {"", "it is empty"},
  };
  for (const auto& c : cases) {
    auto state = readFrom(c.text);
    EXPECT_TRUE(state.Missing) << c.damage;
    EXPECT_EQ(state.Damage, c.damage);
    EXPECT_TRUE(state.Files.empty() && state.Tasks.empty() && state.Gone.empty()) << c.damage;
  }
  // Nothing to refuse is no loss: a folder with no files and no tasks.
  EXPECT_FALSE(readFrom(R"({"files":{},"tasks":{},"creating":[]})").Missing);
}

// A file record keeps the version it was taken from and what the maps take
// from the file; an older release's record, without a change time, reads
// with its digest but matches no file.
TEST(SyncState, FileRecordsKeepTheirVersionAndKeys) {
  TempHome dir;
  qvsync::SyncState state;
  qvsync::FileRead read{12, 1700000000123456789, 1700000001000000000, 42, qvsync::ContentDigest("a"),
                        qvsync::FileKeys{kID, "", "A title", false}};
  state.Files["A.md"] = qvsync::RecordOf(read, 1700000002000000000);
  read.Keys = qvsync::FileKeys{kID, "", "", true};
  state.Files["Broken.md"] = qvsync::RecordOf(read, 1700000002000000000);
  read.Keys.reset();
  state.Files["Plain.md"] = qvsync::RecordOf(read, 1700000002000000000);
  state.Files["Retry.md"] = qvsync::FileRecord{};
  ASSERT_TRUE(qvsync::WriteSyncState(dir.path().string(), state));
  auto back = qvsync::ReadSyncState(dir.path().string());
  ASSERT_EQ(back.Files.size(), 4u);
  const auto& a = back.Files["A.md"];
  EXPECT_EQ(a.CtimeNanos, 1700000001000000000);
  EXPECT_EQ(a.Ino, 42u);
  EXPECT_EQ(a.RecordedNanos, 1700000002000000000);
  EXPECT_TRUE(a.KeysKnown);
  EXPECT_EQ(a.Keys, (qvsync::FileKeys{kID, "", "A title", false}));
  EXPECT_EQ(back.Files["Broken.md"].Keys, (qvsync::FileKeys{kID, "", "", true}));
  EXPECT_TRUE(back.Files["Plain.md"].KeysKnown);
  EXPECT_FALSE(back.Files["Plain.md"].Keys);
  EXPECT_FALSE(back.Files["Retry.md"].KeysKnown);

  auto older = readFrom(R"({"files":{"A.md":[12,1700000000123456789,"0123456789abcdef"]}})");
  ASSERT_EQ(older.Files.size(), 1u);
  EXPECT_EQ(older.Files["A.md"].Digest, "0123456789abcdef");
  EXPECT_EQ(older.Files["A.md"].CtimeNanos, 0);
  EXPECT_FALSE(older.Files["A.md"].KeysKnown);
}

TEST(ContentDigest, FieldsAreFramedSoNoTwoContentsRunTogether) {
  EXPECT_EQ(qvsync::ContentDigest("same"), qvsync::ContentDigest("same"));
  EXPECT_NE(qvsync::ContentDigest("same"), qvsync::ContentDigest("Same"));
  EXPECT_NE(qvsync::TaskContentDigest({"ab", "c", "todo"}), qvsync::TaskContentDigest({"a", "bc", "todo"}));
}

}  // namespace state_test
