#include "sync/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
// deleted tasks and pending creations with their content. A creation known
// only by its title is dropped: any colleague's task of that title would
// match it. A creation's window that spans one request was on the service's
// clock; a wider one was this machine's look-back, which proves nothing. An
// update known only by the fields it sent proves nothing either and is
// dropped.
TEST(SyncState, AnOlderFileReadsWithoutLoss) {
  const std::string digest = "0123456789abcdef";
  auto state = readFrom(R"({"known":{")" + kID + R"(":1700000000000000000},"gone":[")" + kID +
                        R"("],"creating":[{"file":"New.md","title":"New","since":"2025-01-01T10:00:00Z"},)"
                        R"({"kind":"task","file":"Sent.md","sent":[")" + digest + R"(",")" + digest + R"(",")" +
                        digest + R"(",")" + digest + R"("],"since":1700000000000},)"
                        R"({"kind":"task","file":"Wide.md","sent":[")" + digest + R"(",")" + digest + R"(",")" +
                        digest + R"(",")" + digest + R"("],"since":1700000000000,"until":1700001834000}],)"
                        R"("updating":[{"task":")" + kID + R"(","sent":[")" + digest + R"(","","",""],"notes":{},)"
                        R"("since":1700000000000,"until":1700000034000}]})");
  ASSERT_EQ(state.Tasks.size(), 1u);
  EXPECT_EQ(state.Tasks[kID].At, 1700000000000000000);
  EXPECT_TRUE(state.Gone.contains(kID));
  ASSERT_EQ(state.Creating.size(), 2u);
  EXPECT_EQ(state.Creating[0].File, "Sent.md");
  // Its window runs as long as a request's.
  EXPECT_EQ(state.Creating[0].UntilMillis, 1700000000000 + qvsync::kRequestWindowMillis);
  EXPECT_TRUE(state.Creating[0].Placed);
  EXPECT_EQ(state.Creating[1].File, "Wide.md");
  EXPECT_FALSE(state.Creating[1].Placed);
  EXPECT_TRUE(state.Updating.empty());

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
  pending.UntilMillis = 1700000040000;
  pending.Placed = false;
  state.Creating.push_back(pending);
  qvsync::PendingUpdate update;
  update.TaskID = kID;
  update.Title = update.Status = qvsync::ContentDigest("y");
  update.Notes = {{kID, qvsync::ContentDigest("n")}};
  update.Echo = qvsync::ContentDigest("w");
  update.Steps = {qvsync::ContentDigest("s1"), qvsync::ContentDigest("s2")};
  update.Files = {{"A.md", qvsync::ContentDigest("a")}, {"N.md", qvsync::ContentDigest("m")}};
  update.Base = {{"title", qvsync::ContentDigest("t")}, {"note:" + kID, qvsync::ContentDigest("n0")}};
  update.Values = {{"title", {qvsync::ContentDigest("y"), qvsync::ContentDigest("y2")}},
                   {"note:" + kID, {qvsync::ContentDigest("n")}}};
  state.Updating.push_back(update);
  state.ClockOffsetMillis = -3000;
  ASSERT_TRUE(qvsync::WriteSyncState(dir.path().string(), state));
  auto back = qvsync::ReadSyncState(dir.path().string());
  EXPECT_EQ(back.Files["A.md"].Digest, state.Files["A.md"].Digest);
  EXPECT_EQ(back.Tasks[kID].At, 1700000000000000001);
  ASSERT_EQ(back.Creating.size(), 1u);
  EXPECT_EQ(back.Creating[0].TaskID, kID);
  EXPECT_EQ(back.Creating[0].SinceMillis, 1700000000000);
  EXPECT_EQ(back.Creating[0].UntilMillis, 1700000040000);
  EXPECT_FALSE(back.Creating[0].Placed);
  ASSERT_EQ(back.Updating.size(), 1u);
  EXPECT_EQ(back.Updating[0].Title, update.Title);
  EXPECT_EQ(back.Updating[0].Description, "");
  EXPECT_EQ(back.Updating[0].Notes, update.Notes);
  EXPECT_EQ(back.Updating[0].Echo, update.Echo);
  EXPECT_EQ(back.Updating[0].Steps, update.Steps);
  EXPECT_EQ(back.Updating[0].Files, update.Files);
  EXPECT_EQ(back.Updating[0].Base, update.Base);
  EXPECT_EQ(back.Updating[0].Values, update.Values);
  EXPECT_EQ(back.ClockOffsetMillis, -3000);
}

// The last release wrote no version: each digest of its state is read as
// taken by its rules, and written so by this release until the task is
// recorded again. A state this release wrote is read as written.
TEST(SyncState, TheLastReleasesDigestsKeepTheirFormAcrossWrites) {
  const std::string digest = "0123456789abcdef";
  const std::string former = std::string(qvsync::kLastReleaseDigestPrefix) + digest;
  const std::string record = R"({"tasks":{")" + kID + R"(":[1700000000000000000,")";
  EXPECT_EQ(readFrom(record + digest + R"(","A.md"]}})").Tasks[kID].Digest, former);
  EXPECT_EQ(readFrom(record + R"(","A.md"]}})").Tasks[kID].Digest, "");
  EXPECT_EQ(readFrom(R"({"version":2,)" + record.substr(1) + digest + R"(","A.md"]}})").Tasks[kID].Digest, digest);
  EXPECT_EQ(readFrom(R"({"version":2,)" + record.substr(1) + former + R"(","A.md"]}})").Tasks[kID].Digest, former);
  EXPECT_TRUE(readFrom(R"({"version":2,)" + record.substr(1) + "v1:xyz" + R"(","A.md"]}})").Tasks.empty());
  EXPECT_TRUE(readFrom(record + former + R"(","A.md"]}})").Tasks.empty());

  TempHome dir;
  qvsync::SyncState state;
  state.Tasks[kID] = {1700000000000000001, former, "A.md"};
  state.Tasks["aaaaaaaa-0000-4000-8000-000000000002"] = {1700000000000000001, digest, "B.md"};
  ASSERT_TRUE(qvsync::WriteSyncState(dir.path().string(), state));
  auto back = qvsync::ReadSyncState(dir.path().string());
  EXPECT_EQ(back.Tasks[kID].Digest, former);
  EXPECT_EQ(back.Tasks["aaaaaaaa-0000-4000-8000-000000000002"].Digest, digest);
}

// Update entries are outside input too: one of the wrong shape is dropped,
// which at worst makes the echo of a lost reply look like a colleague's
// edit, never the other way round.
TEST(SyncState, UpdateEntriesOfTheWrongShapeAreDropped) {
  const std::string d = "0123456789abcdef";
  const std::string sent = R"("sent":[")" + d + R"(","",")" + d + R"(",""])";
  const std::string files = R"("files":{"Plan.md":")" + d + R"("},"echo":")" + d + R"(")";
  // What an older release wrote: the task as its files held it.
  const std::string whole = R"("whole":{"fields":[")" + d + R"(",")" + d + R"(",")" + d + R"(",")" + d + R"(",")" +
                            d + R"("],"notes":{")" + kID + R"(":")" + d + R"("}})";
  const std::vector<std::string> hostile = {
      R"({"task":"../x",)" + sent + "," + files + "}",
      R"({"task":")" + kID + R"(","sent":["x","","",""],)" + files + "}",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"notes":{"../n":")" + d + R"("},)" + files + "}",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"notes":[],)" + files + "}",
      // Without the files sent, with a file that is no name of the folder or
      // a digest that is none, or an echo that is no digest.
      R"({"task":")" + kID + R"(",)" + sent + "}",
      R"({"task":")" + kID + R"(",)" + sent + "," + whole + "}",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"files":{"../Plan.md":")" + d + R"("}})",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"files":{"Plan.md":""}})",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"files":[]})",
      R"({"task":")" + kID + R"(",)" + sent + R"(,"files":{"Plan.md":")" + d + R"("},"echo":"x"})",
      // Steps that are not a list of digests.
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"steps":")" + d + R"("})",
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"steps":[")" + d + R"(","x"]})",
      // Parts that are no part of a task, or values that are no digests.
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"base":{"owner":")" + d + R"("}})",
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"base":{"note:../n":")" + d + R"("}})",
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"values":{"title":[]}})",
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"values":{"title":[")" + d + R"(","x"]}})",
      R"({"task":")" + kID + R"(",)" + sent + "," + files + R"(,"values":{"title":")" + d + R"("}})",
  };
  for (const auto& entry : hostile) EXPECT_TRUE(readFrom(R"({"updating":[)" + entry + "]}").Updating.empty()) << entry;
  auto ok = readFrom(R"({"updating":[{"task":")" + kID + R"(",)" + sent + "," + files + "}]}");
  ASSERT_EQ(ok.Updating.size(), 1u);
  EXPECT_EQ(ok.Updating[0].Echo, d);
  EXPECT_EQ(ok.Updating[0].Files.size(), 1u);
  // Without steps (an entry written before they were kept) the echo still
  // proves the whole change; what it sent is each part's one value.
  EXPECT_TRUE(ok.Updating[0].Steps.empty());
  EXPECT_EQ(ok.Updating[0].Values,
            (std::map<std::string, std::vector<std::string>>{{"title", {d}}, {"status", {d}}}));
  // Without an echo the entry still says what was sent: a version that
  // holds it is this change with someone else's.
  auto unproven = readFrom(R"({"updating":[{"task":")" + kID + R"(",)" + sent + R"(,"files":{}}]})");
  ASSERT_EQ(unproven.Updating.size(), 1u);
  EXPECT_EQ(unproven.Updating[0].Echo, "");
}

// What a pull announced before a kill: a file holding the intended bytes is
// recorded with them, and its task with the version written only when every
// file of the task holds what was intended. The journal goes with the next
// written state.
TEST(PullIntents, AFileHoldingWhatWasIntendedIsRecordedAndOnlyAWholeTaskMovesItsVersion) {
  TempHome dir;
  const std::string other = "bbbbbbbb-0000-4000-8000-000000000002";
  dir.write("A.md", "new A");
  dir.write("A-note.md", "old note");
  dir.write("B.md", "new B");
  qvsync::SyncState state;
  qvsync::PullIntent whole{other, 1700000000000000002, qvsync::ContentDigest("b"), "B.md",
                           {{"B.md", qvsync::ContentDigest("new B")}}};
  qvsync::PullIntent half{kID, 1700000000000000001, qvsync::ContentDigest("a"), "A.md",
                          {{"A.md", qvsync::ContentDigest("new A")}, {"A-note.md", qvsync::ContentDigest("new note")}}};
  const std::string path = dir.path().string();
  ASSERT_TRUE(qvsync::AppendPullIntent(path, state, whole));
  ASSERT_TRUE(qvsync::AppendPullIntent(path, state, half));
  // A line cut short by the kill announces nothing.
  std::ofstream(dir.path() / qvsync::kPullJournalFile, std::ios::app) << R"({"task":")" << kID;

  qvsync::SyncState next;
  ASSERT_TRUE(qvsync::SettlePullIntents(path, next));
  EXPECT_EQ(next.Files["A.md"].Digest, qvsync::ContentDigest("new A"));
  EXPECT_EQ(next.Files["A.md"].Size, 5);
  EXPECT_FALSE(next.Files.contains("A-note.md"));
  EXPECT_FALSE(next.Tasks.contains(kID));
  ASSERT_TRUE(next.Tasks.contains(other));
  EXPECT_EQ(next.Tasks[other].At, 1700000000000000002);
  EXPECT_EQ(next.Tasks[other].File, "B.md");

  ASSERT_TRUE(qvsync::WriteSyncState(path, next));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / qvsync::kPullJournalFile));
}

// The bytes this process has read so far, by any means.
long long bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// A journal that names one file on every line costs one read of it, not one
// a line: its size, not the journal's length, sets what a pass reads.
TEST(PullIntents, EachFileTheJournalNamesIsReadOncePerPass) {
  TempHome dir;
  const std::string large(1 << 20, 'x');
  dir.write("Large.md", large);
  const std::string line = R"({"task":")" + kID + R"(","at":1700000000000000001,"digest":")" +
                           qvsync::ContentDigest("a") + R"(","file":"Large.md","files":[["Large.md",")" +
                           qvsync::ContentDigest("other") + "\"]]}\n";
  std::string journal;
  for (int i = 0; i < 200; ++i) journal += line;
  dir.write(std::string(qvsync::kPullJournalFile), journal);
  qvsync::SyncState state;
  const long long before = bytesRead();
  ASSERT_GE(before, 0);
  ASSERT_TRUE(qvsync::SettlePullIntents(dir.path().string(), state));
  EXPECT_LT(bytesRead() - before, static_cast<long long>(2 * large.size() + journal.size()));
  EXPECT_FALSE(state.Tasks.contains(kID));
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

// The records are read as the state's object holds them: a name given twice
// counts as its last entry, a "files" given twice as its last value, and a
// state read again for a byte that is not UTF-8 keeps its records once.
TEST(SyncState, FileRecordsReadAsTheObjectHoldsThem) {
  const std::string a = R"("A.md":"12 1700000000123456789 1700000001000000000 42 1700000002000000000 )"
                        R"(0123456789abcdef ?")";
  const std::string b = R"("B.md":[12,1700000000123456789,"0123456789abcdef"])";
  const std::string task = R"("tasks":{")" + kID + R"(":[1700000000000000000,"","A.md"]})";
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {R"({"files":{)" + a + "," + b + "}}", {"A.md", "B.md"}},
      {R"({"files":{)" + b + "," + a + "}}", {"A.md", "B.md"}},
      {R"({"files":{)" + a + R"(,"A.md":"junk"},)" + task + "}", {}},
      {R"({"files":{"A.md":"junk",)" + a + "}}", {"A.md"}},
      {R"({"files":{)" + a + R"(},"files":{)" + b + "}}", {"B.md"}},
      {R"({"files":{)" + a + R"(},"files":"none",)" + task + "}", {}},
      {R"({"files":{)" + a + R"(},"files":[],)" + task + "}", {}},
      {R"({"files":{)" + a + "}," + task + ",\"x\":\"\xff\"}", {"A.md"}},
  };
  for (const auto& c : cases) {
    auto state = readFrom(c.text);
    EXPECT_FALSE(state.Missing) << c.text;
    std::vector<std::string> names;
    for (const auto& [name, record] : state.Files) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.text;
    if (state.Files.contains("A.md")) {
      EXPECT_EQ(state.Files["A.md"].Ino, 42u) << c.text;
    }
  }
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
