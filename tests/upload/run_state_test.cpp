// The state `sync resource` keeps for one folder and target: the lock that
// lets one run at a time upload it, and the journal of confirmed uploads
// whose mark is still to be written.
#include "upload/run_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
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
  // What is wrong is said in words, never in the parser's terms.
  const std::pair<std::string, std::string> damaged[] = {
      {"", "is damaged: it is not valid JSON;"},
      {"{\"marks\": [", "is damaged: it is not valid JSON;"},
      {std::string(8 << 20, '['), "cannot be read"},
      {std::string(100000, '[') + std::string(100000, ']'), "is damaged: it is nested deeper than any journal;"},
      {R"({"marks": [{"id": 7}]})", "is damaged: a mark has no \"id\" text;"},
      {R"({"marks": [{"id": "r", "folder": "/", "path": "a", "sha256": "x", "mtime": "1", "size": 1}]})",
       "is damaged: a mark has no whole number \"mtime\";"},
      {R"({"marks": [{"id": "", "folder": "/", "path": "a", "sha256": "x", "mtime": 1, "size": 1}]})",
       "is damaged: a mark has no ID;"},
      {R"(["marks"])", "is damaged: it holds no list of marks;"},
  };
  for (const auto& [text, reason] : damaged) {
    SCOPED_TRACE(text.substr(0, 40));
    home.write(std::filesystem::relative(journal, home.path()), text);
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_NE((*state)->warning.find("the journal of unwritten marks " + journal.string() + " " + reason),
              std::string::npos)
        << (*state)->warning;
    EXPECT_EQ((*state)->warning.find("json."), std::string::npos) << (*state)->warning;
    EXPECT_TRUE((*state)->pending().empty());
  }
}

// Marks noted under the name an earlier version gave the target are found
// under its present name, and move there.
TEST_F(RunStateTest, MarksNotedUnderTheTargetsFormerNameAreFound) {
  {
    auto former = upload::RunState::Open(folder(), "former");
    ASSERT_TRUE(former);
    ASSERT_TRUE((*former)->remember({"res-1", "/", "a.txt", "aa", 1, 6}));
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto state = upload::RunState::Open(folder(), "present", {"former"});
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ((*state)->warning, "");
    ASSERT_EQ((*state)->pending().size(), 1u);
    EXPECT_EQ((*state)->pending()[0].id, "res-1");
    EXPECT_EQ(journals().size(), 1u) << "the former journal is left beside the present one";
  }
  auto former = upload::RunState::Open(folder(), "former");
  ASSERT_TRUE(former);
  EXPECT_TRUE((*former)->pending().empty());
}

// Marks noted under a former name another server may share (earlier
// versions gave every server on this machine one name) may be that server's:
// they are found, but neither move nor go until this run writes their mark,
// and their journal goes once it holds none. The locks under such names are
// taken all the same.
TEST_F(RunStateTest, MarksUnderASharedFormerNameStayInTheirJournalUntilTheirMarkIsWritten) {
  const upload::PendingMark theirs{"res-1", "/", "a.txt", "aa", 1, 6};
  const upload::PendingMark ours{"res-2", "/", "b.txt", "bb", 2, 7};
  {
    auto former = upload::RunState::Open(folder(), "shared");
    ASSERT_TRUE(former);
    ASSERT_TRUE((*former)->remember(theirs));
    ASSERT_TRUE((*former)->remember(ours));
  }
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    auto state = upload::RunState::Open(folder(), "present", {}, {"shared"});
    ASSERT_TRUE(state) << state.error().message;
    EXPECT_EQ((*state)->warning, "");
    auto pending = (*state)->pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].id, "res-1");
    EXPECT_TRUE(pending[0].shared);
    EXPECT_TRUE(pending[1].shared);
    // Dropping is for the target's own marks: a shared one stays.
    ASSERT_TRUE((*state)->forget("res-1"));
    EXPECT_FALSE(upload::RunState::Open(folder(), "shared")) << "the shared name's lock was not taken";
  }
  {
    auto state = upload::RunState::Open(folder(), "present", {}, {"shared"});
    ASSERT_TRUE(state);
    ASSERT_EQ((*state)->pending().size(), 2u);
    ASSERT_TRUE((*state)->settle((*state)->pending()[1]));
    ASSERT_EQ((*state)->pending().size(), 1u);
    EXPECT_EQ((*state)->pending()[0].id, "res-1");
  }
  {
    auto former = upload::RunState::Open(folder(), "shared");
    ASSERT_TRUE(former);
    ASSERT_EQ((*former)->pending().size(), 1u) << "the other server's mark went with this one's";
    EXPECT_EQ((*former)->pending()[0].id, "res-1");
    EXPECT_FALSE((*former)->pending()[0].shared);
  }
  // A mark both journals note is listed once, and its write settles both.
  {
    auto present = upload::RunState::Open(folder(), "present");
    ASSERT_TRUE(present);
    ASSERT_TRUE((*present)->remember(theirs));
  }
  auto state = upload::RunState::Open(folder(), "present", {}, {"shared"});
  ASSERT_TRUE(state);
  ASSERT_EQ((*state)->pending().size(), 1u);
  EXPECT_FALSE((*state)->pending()[0].shared);
  ASSERT_TRUE((*state)->settle((*state)->pending()[0]));
  EXPECT_TRUE((*state)->pending().empty());
  state->reset();
  EXPECT_EQ(journals().size(), 1u) << "the emptied shared journal was left";
  auto present = upload::RunState::Open(folder(), "present");
  ASSERT_TRUE(present);
  EXPECT_TRUE((*present)->pending().empty());
}

// A run of an earlier version still going holds the lock under the name it
// gave the target: a run under the present name is refused while it does.
TEST_F(RunStateTest, ARunHoldingTheLockUnderAFormerNameKeepsOutARunUnderThePresentOne) {
  auto former = upload::RunState::Open(folder(), "former");
  ASSERT_TRUE(former);
  auto present = upload::RunState::Open(folder(), "present", {"older", "former"});
  ASSERT_FALSE(present);
  EXPECT_EQ(present.error().message, "another sync resource of " + folder() + " to this target is already running");
  former->reset();
  auto again = upload::RunState::Open(folder(), "present", {"older", "former"});
  ASSERT_TRUE(again) << again.error().message;
  // And while it runs, neither an earlier version nor another run may start.
  EXPECT_FALSE(upload::RunState::Open(folder(), "former"));
  EXPECT_FALSE(upload::RunState::Open(folder(), "older"));
  EXPECT_FALSE(upload::RunState::Open(folder(), "present"));
}

// A lock under a name another server may share says only that a run to one
// of them is going: the refusal does not call this target the one running.
TEST_F(RunStateTest, ARunHoldingTheLockUnderASharedFormerNameMayBeToAnotherServerAndIsSaidSo) {
  auto other = upload::RunState::Open(folder(), "shared");
  ASSERT_TRUE(other);
  auto present = upload::RunState::Open(folder(), "present", {}, {"shared"});
  ASSERT_FALSE(present);
  EXPECT_EQ(present.error().message,
            "another sync resource of " + folder() + " is already running, to this target or to another server that "
            "the last release's lock does not tell apart from it (another server on this machine, or another name "
            "at its address)");
}

// The target's own note of a confirm answered with success is its proof, for
// the record and the bytes it names; a shared note may be another server's.
TEST_F(RunStateTest, OnlyTheTargetsOwnNoteProvesAConfirmOfTheBytesItNames) {
  {
    auto former = upload::RunState::Open(folder(), "shared");
    ASSERT_TRUE(former);
    ASSERT_TRUE((*former)->remember({"res-1", "/", "a.txt", "aa", 1, 6}));
  }
  auto state = upload::RunState::Open(folder(), "present", {}, {"shared"});
  ASSERT_TRUE(state) << state.error().message;
  ASSERT_TRUE((*state)->remember({"res-2", "/", "b.txt", "bb", 2, 7}));
  EXPECT_TRUE((*state)->notesConfirmed("res-2", "bb", 7));
  EXPECT_FALSE((*state)->notesConfirmed("res-2", "other", 7)) << "other bytes";
  EXPECT_FALSE((*state)->notesConfirmed("res-2", "bb", 8)) << "another size";
  EXPECT_FALSE((*state)->notesConfirmed("res-1", "aa", 6)) << "a shared note";
  ASSERT_TRUE((*state)->forget("res-2"));
  EXPECT_FALSE((*state)->notesConfirmed("res-2", "bb", 7));
}

// Notes made at once by uploads running side by side are each on disk when
// their call returns. A note dropped later leaves the file at its next write
// or at flush, and until then the file still holds it.
TEST_F(RunStateTest, NotesMadeAtOnceAreAllKeptAndOneDroppedLaterLeavesAtTheNextWrite) {
  constexpr int kUploads = 8;
  {
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state) << state.error().message;
    std::vector<std::thread> uploads;
    std::atomic<int> failures = 0;
    for (int i = 0; i < kUploads; ++i) {
      uploads.emplace_back([&, i] {
        const std::string n = std::to_string(i);
        if (!(*state)->remember({"res-" + n, "/", n + ".txt", "d" + n, i, i})) ++failures;
      });
    }
    for (std::thread& upload : uploads) upload.join();
    EXPECT_EQ(failures.load(), 0);
    (*state)->forgetLater("res-0");
  }
  auto read = [&] {
    auto state = upload::RunState::Open(folder(), "t");
    EXPECT_TRUE(state);
    return state ? (*state)->pending().size() : 0u;
  };
  EXPECT_EQ(read(), std::size_t{kUploads}) << "a note dropped but never written out";
  {
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state);
    (*state)->forgetLater("res-1");
    (*state)->forgetLater("res-2");
    ASSERT_TRUE((*state)->flush());
  }
  EXPECT_EQ(read(), std::size_t{kUploads - 2});
  {
    auto state = upload::RunState::Open(folder(), "t");
    ASSERT_TRUE(state);
    (*state)->forgetLater("res-3");
    ASSERT_TRUE((*state)->remember({"res-9", "/", "9.txt", "d9", 9, 9}));
  }
  EXPECT_EQ(read(), std::size_t{kUploads - 2}) << "res-3 gone and res-9 added with one write";
}

// A home whose configuration folder cannot be written (even by root: it is a
// file) leaves the run unguarded, which it says, not stopped.
TEST_F(RunStateTest, StateThatCannotBeKeptIsAWarningNotAFailure) {
  testing_support::TempHome readOnly;
  readOnly.write(".config", "not a folder\n");
  env.set("HOME", readOnly.path().string());
  auto state = upload::RunState::Open(folder(), "t");
  ASSERT_TRUE(state) << state.error().message;
  EXPECT_NE((*state)->warning.find("the upload state cannot be kept ("), std::string::npos) << (*state)->warning;
  EXPECT_NE((*state)->warning.find("); runs of " + folder() + " to this target are not guarded against one another"),
            std::string::npos)
      << (*state)->warning;
  EXPECT_TRUE((*state)->pending().empty());
  auto remembered = (*state)->remember({"res-1", "/", "a.txt", "aa", 1, 6});
  ASSERT_FALSE(remembered);
  EXPECT_NE(remembered.error().message.find("the upload state cannot be kept: "), std::string::npos);
  EXPECT_TRUE((*state)->forget("res-1"));
  // Nothing guards it, so a second run goes on too.
  EXPECT_TRUE(upload::RunState::Open(folder(), "t"));
}

}  // namespace run_state_test
