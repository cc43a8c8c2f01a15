#include "sync/state.h"

#include <gtest/gtest.h>

#include <optional>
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

// A service clock days away from this machine's is kept as measured; only
// a value no clock is off by (a year or more) is dropped.
TEST(SyncState, AClockOffsetIsKeptUpToAYear) {
  const struct {
    std::string value;
    std::optional<std::int64_t> read;
  } offsets[] = {
      {"0", 0},
      {"-90000000", -90000000},
      {"604800000", 604800000},
      {"-31622400000", -31622400000},
      {"31622400001", std::nullopt},
      {"-9223372036854775808", std::nullopt},
      {"\"-3000\"", std::nullopt},
  };
  for (const auto& offset : offsets) {
    EXPECT_EQ(readFrom(R"({"clockOffsetMillis":)" + offset.value + "}").ClockOffsetMillis, offset.read)
        << offset.value;
  }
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

TEST(ContentDigest, FieldsAreFramedSoNoTwoContentsRunTogether) {
  EXPECT_EQ(qvsync::ContentDigest("same"), qvsync::ContentDigest("same"));
  EXPECT_NE(qvsync::ContentDigest("same"), qvsync::ContentDigest("Same"));
  EXPECT_NE(qvsync::TaskContentDigest({"ab", "c", "todo"}), qvsync::TaskContentDigest({"a", "bc", "todo"}));
}

}  // namespace state_test
