// The record of creations whose marker has not reached the copy yet.
#include "migrate/migrate_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/temp_home.h"

namespace migrate_journal_test {

const std::string kTarget = "http://127.0.0.1:9/api/v1";
const std::string kSent = R"({"title":"First"})";

TEST(CreateJournal, KeepsACreationOnRecordAcrossRunsUntilItIsSettled) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  {
    auto journal = migrate::createJournal::open(path, kTarget);
    ASSERT_TRUE(journal.begin("tasks", "src-1", kSent));
    ASSERT_TRUE(journal.created("tasks", "src-1", "copy-1"));
    ASSERT_TRUE(journal.begin("boards", "src-1", R"({"name":"Main"})"));
    ASSERT_TRUE(journal.begin("tasks", "src-2", R"({"title":"Second"})"));
  }
  auto again = migrate::createJournal::open(path, kTarget);
  EXPECT_FALSE(again.damage());
  auto pending = again.pending("tasks", "src-1");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->sent, kSent);
  EXPECT_EQ(pending->copyID, "copy-1");
  EXPECT_EQ(pending->since, "");  // the target's clock was never read
  ASSERT_TRUE(again.settle("tasks", "src-1"));
  auto third = migrate::createJournal::open(path, kTarget);
  EXPECT_FALSE(third.pending("tasks", "src-1"));
  EXPECT_TRUE(third.pending("boards", "src-1"));
  EXPECT_TRUE(third.pending("tasks", "src-2"));
}

// A copy's confirm answered with success is noted on its record, for that
// copy alone, and read back by the next run; a record written by the last
// release, which knew no such note, loads without it, and so does one that
// may be another server's.
TEST(CreateJournal, NotesAConfirmOfItsOwnCopyOnlyAndReadsRecordsWithoutTheNote) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  {
    auto journal = migrate::createJournal::open(path, kTarget);
    ASSERT_TRUE(journal.begin("resources", "src-1", kSent));
    ASSERT_TRUE(journal.created("resources", "src-1", "copy-1"));
    EXPECT_FALSE(journal.pending("resources", "src-1")->confirmed);
    ASSERT_TRUE(journal.confirmed("resources", "src-1", "copy-2"));  // not its copy
    EXPECT_FALSE(journal.pending("resources", "src-1")->confirmed);
    ASSERT_TRUE(journal.confirmed("resources", "src-1", "copy-1"));
    EXPECT_TRUE(journal.pending("resources", "src-1")->confirmed);
  }
  EXPECT_TRUE(migrate::createJournal::open(path, kTarget).pending("resources", "src-1")->confirmed);

  const std::string record = R"(,"kind":"resources","source_id":"src-1","sent":"{}","copy_id":"copy-1")";
  const struct {
    const char* label;
    std::string file;
    std::string run;
  } withoutProof[] = {
      {"the last release's record", R"([{"target":"http://127.0.0.1:9/api/v1")" + record + "}]", kTarget},
      {"a note that is not true", R"([{"target":"http://127.0.0.1:9/api/v1","key":"http://this machine:9/api/v1")" +
                                      record + R"(,"confirmed":"yes"}])",
       kTarget},
      {"a record another server on this machine may own",
       R"([{"target":"http://loopback:9/api/v1","confirmed":true)" + record + "}]", "http://127.0.0.3:9/api/v1"},
  };
  for (const auto& c : withoutProof) {
    SCOPED_TRACE(c.label);
    dir.write("journal.json", c.file);
    auto journal = migrate::createJournal::open(path, c.run);
    EXPECT_FALSE(journal.damage());
    auto found = journal.pending("resources", "src-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->copyID, "copy-1");
    EXPECT_FALSE(found->confirmed);
  }
}

// Records are dated on the target's clock, less a margin: a target whose
// clock is behind this machine's still finds the copies made after them.
TEST(CreateJournal, DatesRecordsByTheTargetsClockLessTheMargin) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  auto journal = migrate::createJournal::open(path, kTarget);
  auto targetNow = api::Time::Parse("2030-01-01T00:00:05Z");
  ASSERT_TRUE(targetNow);
  journal.setTargetClock(*targetNow);
  ASSERT_TRUE(journal.begin("tasks", "src-1", kSent));
  EXPECT_EQ(migrate::createJournal::open(path, kTarget).pending("tasks", "src-1")->since, "2029-12-31T23:59:55Z");
}

TEST(CreateJournal, RecordsOfAnotherTargetAreNeitherSeenNorLostAndAnySpellingOfOneTargetIsIt) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  ASSERT_TRUE(migrate::createJournal::open(path, "http://elsewhere/api/v1").begin("tasks", "src-1", kSent));
  auto journal = migrate::createJournal::open(path, kTarget);
  EXPECT_FALSE(journal.pending("tasks", "src-1"));
  ASSERT_TRUE(journal.begin("tasks", "src-2", kSent));
  EXPECT_TRUE(migrate::createJournal::open(path, "HTTP://localhost:9/api/v1/").pending("tasks", "src-2"));
  ASSERT_TRUE(journal.settle("tasks", "src-2"));
  EXPECT_TRUE(migrate::createJournal::open(path, "http://elsewhere/api/v1").pending("tasks", "src-1"));
}

// A target is its server, not the spelling of its address: records written
// under one spelling, or as older versions wrote the address, are found
// under any other.
TEST(CreateJournal, ARecordWrittenUnderAnySpellingOfTheTargetIsFoundUnderAnyOther) {
  char host[256] = {0};
  ::gethostname(host, sizeof host - 1);
  const std::string written[] = {"http://loopback:9/api/v1", "http://127.0.0.1:9/api/v1", "http://localhost:9/api/v1"};
  const std::string read[] = {"http://127.1:9/api/v1", "http://2130706433:9/api/v1", "http://0.0.0.0:9/api/v1",
                              "http://localhost:9/api/v1", "http://" + std::string(host) + ":9/api/v1"};
  for (const std::string& first : written) {
    testing_support::TempHome dir;
    const std::string path = (dir.path() / "journal.json").string();
    dir.write("journal.json", R"([{"target":")" + first + R"(","kind":"tasks","source_id":"src-1","sent":"{}"}])");
    for (const std::string& again : read) {
      EXPECT_TRUE(migrate::createJournal::open(path, again).pending("tasks", "src-1")) << first << " as " << again;
    }
    EXPECT_FALSE(migrate::createJournal::open(path, "http://127.0.0.1:10/api/v1").pending("tasks", "src-1")) << first;
  }
}

// A record names the key of its target, taken from the address as written:
// a name and a numeric address are two targets, whatever DNS says of them.
TEST(CreateJournal, ARecordKeepsItsTargetsKeyAndANameIsNotItsAddress) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  ASSERT_TRUE(migrate::createJournal::open(path, "http://Remote.Test:9/api/v1").begin("tasks", "src-1", kSent));
  EXPECT_NE(dir.read("journal.json").value_or("").find(R"("key": "http://remote.test:9/api/v1")"), std::string::npos)
      << dir.read("journal.json").value_or("");
  EXPECT_TRUE(migrate::createJournal::open(path, "HTTP://remote.test.:09/api//v1/").pending("tasks", "src-1"));
  EXPECT_FALSE(migrate::createJournal::open(path, "http://10.9.9.9:9/api/v1").pending("tasks", "src-1"));
}

// Two servers on one port of two loopback addresses, or behind two names
// under .localhost, are two targets: a run to one neither sees nor takes off
// the other's record.
TEST(CreateJournal, TwoServersOnThisMachineKeepTheirRecordsApart) {
  const std::pair<std::string, std::string> pairs[] = {
      {"http://127.0.0.2:9/api/v1", "http://127.0.0.3:9/api/v1"},
      {"http://a.localhost:9/api/v1", "http://b.localhost:9/api/v1"},
      {"http://127.0.0.2:9/api/v1", "http://localhost:9/api/v1"},
  };
  for (const auto& [a, b] : pairs) {
    testing_support::TempHome dir;
    const std::string path = (dir.path() / "journal.json").string();
    ASSERT_TRUE(migrate::createJournal::open(path, a).begin("tasks", "src-1", kSent));
    auto other = migrate::createJournal::open(path, b);
    EXPECT_FALSE(other.pending("tasks", "src-1")) << a << " seen by " << b;
    ASSERT_TRUE(other.begin("tasks", "src-1", kSent));
    ASSERT_TRUE(other.settle("tasks", "src-1"));
    EXPECT_TRUE(migrate::createJournal::open(path, a).pending("tasks", "src-1")) << a << " taken off by " << b;
  }
}

// Records an earlier version may have filed for another server under a key
// the two shared: one of the last release (no key), written under
// "loopback" as that release wrote every loopback host; and one an earlier
// build keyed as "this machine" for another loopback address. A run here
// finds each, to look for a copy by what it sent, but neither replaces nor
// takes it off: it stays for its own server's run, which still finds it. A
// record of the last release under this target's own address is its own.
TEST(CreateJournal, ARecordSharedThroughAFormerKeyIsFoundButNeverTakenOff) {
  struct Case {
    std::string record;  // the file's one record
    std::string run;     // the target of the run that must leave it
    std::string owner;   // a target that proves it its own, or ""
  };
  const std::string sent = R"(,"kind":"tasks","source_id":"src-1","sent":"{\"title\":\"Theirs\"}"})";
  const Case cases[] = {
      {R"({"target":"http://loopback:9/api/v1")" + sent, "http://127.0.0.3:9/api/v1", ""},
      {R"({"target":"http://loopback:9/api/v1")" + sent, "http://localhost:9/api/v1", ""},
      {R"({"target":"http://10.9.9.9:9/api/v1")" + sent, "http://10.9.9.9:9/api/v1", "http://10.9.9.9:9/api/v1"},
      {R"({"target":"http://127.0.0.2:9/api/v1","key":"http://this machine:9/api/v1")" + sent,
       "http://localhost:9/api/v1", "http://127.0.0.2:9/api/v1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record + " run to " + c.run);
    testing_support::TempHome dir;
    const std::string path = (dir.path() / "journal.json").string();
    dir.write("journal.json", "[" + c.record + "]");
    auto journal = migrate::createJournal::open(path, c.run);
    auto found = journal.pending("tasks", "src-1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sent, R"({"title":"Theirs"})");
    const bool own = c.owner == c.run;
    ASSERT_TRUE(journal.begin("tasks", "src-1", kSent));
    EXPECT_EQ(journal.pending("tasks", "src-1")->sent, kSent);  // its own record first
    ASSERT_TRUE(journal.settle("tasks", "src-1"));
    auto after = migrate::createJournal::open(path, c.run).pending("tasks", "src-1");
    EXPECT_EQ(after.has_value(), !own);
    if (!c.owner.empty() && !own) {
      EXPECT_TRUE(migrate::createJournal::open(path, c.owner).pending("tasks", "src-1"));
    }
  }
}

// Another run writing the file holds its lock for one write: a change that
// finds it held says so once, and gives up when its wait is over.
TEST(CreateJournal, AChangeThatFindsTheFileLockedSaysSoAndItsWaitIsBounded) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  auto journal = migrate::createJournal::open(path, kTarget);
  int said = 0;
  journal.onLockWait([&] { ++said; }, std::chrono::milliseconds(0));
  int held = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto begun = journal.begin("tasks", "src-1", kSent);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message, "the migrate journal " + path + " stayed locked by another run for 0 s");
  EXPECT_EQ(said, 1);
  ::close(held);
  EXPECT_TRUE(journal.begin("tasks", "src-1", kSent));
  EXPECT_EQ(said, 1);
}

// Two runs to two targets, each opened before the other wrote: each change
// re-reads the file, so neither drops the other's record.
TEST(CreateJournal, RunsToOtherTargetsKeepEachOthersRecords) {
  testing_support::TempHome dir;
  const std::string path = (dir.path() / "journal.json").string();
  auto first = migrate::createJournal::open(path, kTarget);
  auto second = migrate::createJournal::open(path, "http://elsewhere/api/v1");
  ASSERT_TRUE(first.begin("tasks", "src-1", kSent));
  ASSERT_TRUE(second.begin("tasks", "src-2", kSent));
  ASSERT_TRUE(second.settle("tasks", "src-2"));
  EXPECT_TRUE(migrate::createJournal::open(path, kTarget).pending("tasks", "src-1"));
}

// The file is ours, but anything may have been left there: what cannot be a
// record reads as no record, and a file that cannot be read at all is said.
TEST(CreateJournal, ADamagedFileReadsAsEmptyAndSaysSo) {
  testing_support::TempHome dir;
  const std::string record = R"({"target":")" + kTarget + R"(","kind":"tasks","source_id":"src-1","sent":"{}"})";
  struct Case {
    std::string text;
    bool damaged;
  };
  const Case cases[] = {
      {"", true},
      {"not json", true},
      {"{\"target\":1}", true},
      {"[" + record.substr(0, record.size() / 2), true},  // cut short
      // Nested past any reply's depth: refused before it is built.
      {std::string(8u << 20, '['), true},
      {std::string(300, '[') + std::string(300, ']'), true},
      {"[1, \"x\", null, {\"target\": 5, \"source_id\": \"src-1\"}, {\"target\": \"" + kTarget + "\"}]", false},
      // Without the request it stands for, a record cannot be matched.
      {R"([{"target":")" + kTarget + R"(","kind":"tasks","source_id":"src-1","title":"\u0007"}])", false},
  };
  for (const Case& c : cases) {
    dir.write("journal.json", c.text);
    auto journal = migrate::createJournal::open((dir.path() / "journal.json").string(), kTarget);
    EXPECT_FALSE(journal.pending("tasks", "src-1")) << c.text.substr(0, 80);
    EXPECT_EQ(journal.damage().has_value(), c.damaged) << c.text.substr(0, 80);
  }
  dir.write("journal.json", "[" + record + "]");
  auto whole = migrate::createJournal::open((dir.path() / "journal.json").string(), kTarget);
  EXPECT_FALSE(whole.damage());
  EXPECT_TRUE(whole.pending("tasks", "src-1"));
}

}  // namespace
