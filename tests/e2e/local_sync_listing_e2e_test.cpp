// qv local-sync meeting a version of a task that no listing of the pass
// showed: a colleague's save before a pass that pushes only, or a task this
// client holds no proven version of, changed before the change query's
// window. Such a version is met in that pass, as a listing would have shown
// it, and decided by the strategy (a conflict without one). Also a note the
// user edited that was deleted on the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/files.h"
#include "e2e/service_run.h"
#include "e2e/sync_service.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace local_sync_listing_e2e_test {

namespace fs = std::filesystem;
using testing_support::RecordedRequest;
using testing_support::RunResult;

using e2e::readFile;
using e2e::writeFile;

const std::string kNote = e2e::SyncService::noteID(99);
// The id the service gives the first note added in a row.
const std::string kAdded = e2e::SyncService::noteID(1);

class LocalSyncListing : public e2e::ServiceRun {
 protected:
  void SetUp() override { fs::create_directories(folder()); }
  fs::path folder() const { return home.path() / "notes"; }
  fs::path alpha() const { return folder() / "Alpha.md"; }
  fs::path alphaNote() const { return folder() / "Alpha-Findings.md"; }

  RunResult sync(const std::vector<std::string>& flags = {}) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    std::vector<std::string> args = {"local-sync"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(folder().string());
    return testing_support::runQv(args, options);
  }

  // Alpha ("v0", changed long before any pass's look-back) with its note
  // "Findings", pulled; its id.
  std::string alphaPulled() {
    const std::string id = tasks.add("Alpha", "v0",
                                     nlohmann::json::array({{{"id", kNote},
                                                             {"content", "Findings"},
                                                             {"created_at", "2025-01-01T09:30:00Z"},
                                                             {"updated_at", "2025-01-01T09:30:00Z"}}}));
    EXPECT_EQ(sync().exitCode, 0);
    return id;
  }

  void addLine(const fs::path& path, const std::string& line) { writeFile(path, readFile(path) + "\n" + line + "\n"); }
  std::string description(const std::string& id) { return tasks.task(id)["description"]; }

  // The requests of the last runs that change something on the service.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r.method == "POST" && r.path != "/api/v1/todolist/query") out.push_back(r.path);
    }
    return out;
  }

  testing_support::TempHome home;
  e2e::SyncService tasks{service};
};

std::string conflictAtTheRead(const std::string& file, const std::string& title) {
  return "Warning: " + file +
         " changed both here and on the service; nothing of it was sent: use --keep-local or --keep-remote to "
         "resolve\n"
         "  push error: " +
         title + " \u2014 changed both here and on the service; not sent\nError: 1 push or pull failed\n";
}

// What a pass that stops on one conflict says on standard output.
std::string stoppedOn(const std::string& file) {
  return "\n\n1 conflicts detected:\n  " + file + "\n  Use --keep-local or --keep-remote to auto-resolve.\n";
}

std::string kept(const std::string& file, const std::string& side) {
  return "Warning: " + file + " changed both here and on the service; keeping " + side + "\n";
}

// A colleague's save made before a pass that pushes only: that pass lists
// nothing, so the version its read meets is the first it sees of the task,
// decided there by the strategy the user named, on every such pass.
TEST_F(LocalSyncListing, APushOnlyPassKeepingLocalSendsTheEditOverAColleaguesEarlierSave) {
  const std::string id = alphaPulled();
  for (const std::string line : {"mine", "mine again"}) {
    tasks.set(id, "description", "v0\ntheirs");
    addLine(alpha(), line);
    service.clearRequests();
    RunResult pass = sync({"--push", "--keep-local"});
    EXPECT_EQ(pass.exitCode, 0) << testing::PrintToString(pass);
    EXPECT_EQ(pass.out, "\nSync complete: 1 pushed\n");
    EXPECT_EQ(pass.err, kept("Alpha.md", "the local version"));
    EXPECT_NE(description(id).find(line), std::string::npos) << description(id);
    EXPECT_EQ(description(id).find("theirs"), std::string::npos) << description(id);
    // One read, then the update over exactly the version read.
    const auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method + " " + sent[0].path, "GET /api/v1/todolist/" + id);
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "POST /api/v1/todolist/" + id);
  }
}

TEST_F(LocalSyncListing, APushOnlyPassWithoutAStrategyMeetsAColleaguesEarlierSaveAsAConflictEachTime) {
  const std::string id = alphaPulled();
  tasks.set(id, "description", "v0\ntheirs");
  addLine(alpha(), "mine");
  const std::string mine = readFile(alpha());
  for (int pass = 0; pass < 2; ++pass) {
    service.clearRequests();
    RunResult pushed = sync({"--push"});
    EXPECT_EQ(pushed.exitCode, 1) << testing::PrintToString(pushed);
    EXPECT_EQ(pushed.out, "\nSync incomplete: 1 failed\n");
    EXPECT_EQ(pushed.err, conflictAtTheRead("Alpha.md", "Alpha"));
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(readFile(alpha()), mine);
  }
  RunResult remote = sync({"--push", "--keep-remote"});
  EXPECT_EQ(remote.exitCode, 0) << testing::PrintToString(remote);
  EXPECT_EQ(remote.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(remote.err, kept("Alpha.md", "the version on the service"));
  EXPECT_EQ(description(id), "v0\ntheirs");
  // The pass that pulls meets the two sides again, and takes the chosen one.
  RunResult pulled = sync({"--keep-remote"});
  EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
  EXPECT_NE(readFile(alpha()).find("theirs"), std::string::npos) << readFile(alpha());
  EXPECT_EQ(description(id), "v0\ntheirs");
}

// How a task came to have no proven record.
enum class NoRecord { HistoryLost, RecordRemoved };

struct UnrecordedRow {
  const char* name;
  NoRecord why;
  bool pushOnly;
};

class LocalSyncUnrecorded : public LocalSyncListing, public testing::WithParamInterface<UnrecordedRow> {};

// A task this client holds no proven version of, whose version on the
// service is older than the change query's look-back: the pass that meets
// the user's edit decides it as a conflict (stopping before anything is
// sent when it lists, naming the file when it pushes only), and the next,
// kept local, sends it.
TEST_P(LocalSyncUnrecorded, AnEditOfItIsAConflictInThePassThatMeetsItAndKeepLocalSendsIt) {
  const UnrecordedRow& row = GetParam();
  const std::string id = alphaPulled();
  const fs::path state = folder() / ".qv-sync-state.json";
  std::string lost;
  if (row.why == NoRecord::HistoryLost) {
    fs::remove(state);
    lost = "Warning: the sync history in .qv-sync-state.json was lost; files that differ from the service are "
           "treated as conflicts, so nothing is overwritten silently\n";
  } else {
    auto json = nlohmann::json::parse(readFile(state));
    ASSERT_TRUE(json["tasks"].contains(id)) << json;
    json["tasks"].erase(id);
    writeFile(state, json.dump());
  }
  addLine(alpha(), "mine");
  const std::string mine = readFile(alpha());
  service.clearRequests();
  std::vector<std::string> flags;
  if (row.pushOnly) flags.push_back("--push");
  RunResult met = sync(flags);
  EXPECT_EQ(met.exitCode, 1) << testing::PrintToString(met);
  if (row.pushOnly) {
    EXPECT_EQ(met.out, "\nSync incomplete: 1 failed\n");
    EXPECT_EQ(met.err, lost + conflictAtTheRead("Alpha.md", "Alpha"));
  } else {
    EXPECT_EQ(met.out, stoppedOn("Alpha.md"));
    EXPECT_TRUE(met.err.starts_with(lost + "Error: 1 conflicts detected.")) << met.err;
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(readFile(alpha()), mine);
  EXPECT_EQ(description(id), "v0");

  flags.push_back("--keep-local");
  RunResult keptLocal = sync(flags);
  EXPECT_EQ(keptLocal.exitCode, 0) << testing::PrintToString(keptLocal);
  EXPECT_EQ(keptLocal.err, kept("Alpha.md", "the local version"));
  EXPECT_NE(description(id).find("mine"), std::string::npos) << description(id);
}

// The read beside the listing fails: the pass goes on, and the read right
// before the change meets the version, decided there (a conflict naming the
// file without a strategy); nothing is sent over it.
TEST_F(LocalSyncListing, ATaskWithoutARecordThatCannotBeReadBesideTheListingIsDecidedAtItsNextRead) {
  const std::string id = alphaPulled();
  fs::remove(folder() / ".qv-sync-state.json");
  addLine(alpha(), "mine");
  int reads = 0;
  tasks.onReply = [&reads, id](const RecordedRequest& r, testing_support::Reply& reply) {
    if (r.method == "GET" && r.path == "/api/v1/todolist/" + id && ++reads == 1) {
      reply = testing_support::Reply::json(500, R"({"message":"try later"})");
    }
  };
  service.clearRequests();
  RunResult met = sync();
  tasks.onReply = nullptr;
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(met.exitCode, 1) << testing::PrintToString(met);
  EXPECT_EQ(met.out, "\nSync incomplete: 1 failed\n");
  EXPECT_EQ(met.err,
            "Warning: the sync history in .qv-sync-state.json was lost; files that differ from the service are "
            "treated as conflicts, so nothing is overwritten silently\n" +
                conflictAtTheRead("Alpha.md", "Alpha"));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(description(id), "v0");
}

INSTANTIATE_TEST_SUITE_P(
    Listing, LocalSyncUnrecorded,
    testing::Values(UnrecordedRow{"HistoryLost", NoRecord::HistoryLost, false},
                    UnrecordedRow{"HistoryLostPushOnly", NoRecord::HistoryLost, true},
                    UnrecordedRow{"RecordRemoved", NoRecord::RecordRemoved, false},
                    UnrecordedRow{"RecordRemovedPushOnly", NoRecord::RecordRemoved, true}),
    [](const testing::TestParamInfo<UnrecordedRow>& info) { return std::string(info.param.name); });

// When the note's deletion reached this client: in the listing of the pass
// that meets the user's edit, or pulled by an earlier pass (the note's file
// stays, and the user edits it afterwards).
enum class Deleted { Listed, PulledBefore };
enum class Strategy { None, KeepLocal, KeepRemote };

struct DeletedNoteRow {
  const char* name;
  Deleted when;
  Strategy strategy;
};

class LocalSyncDeletedNote : public LocalSyncListing, public testing::WithParamInterface<DeletedNoteRow> {};

// A note edited here and deleted on the service: a pass with no strategy is
// a conflict naming the note's file, and sends nothing; kept local, the note
// is added again from the file, which takes the new note's id; kept remote,
// the file goes, named. Nothing is counted as pushed that the service did
// not take, and the pass after has nothing to do.
TEST_P(LocalSyncDeletedNote, IsAConflictOrTheStrategysSide) {
  const DeletedNoteRow& row = GetParam();
  const std::string id = alphaPulled();
  if (row.when == Deleted::PulledBefore) {
    tasks.removeNote(id, 0);
    RunResult pulled = sync();
    ASSERT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
    ASSERT_EQ(pulled.out, "\nSync complete: 1 pulled\n");
  }
  writeFile(alphaNote(), "---\nid: " + kNote + "\ntask_id: " + id + "\n---\n\nFindings\nmine\n");
  const std::string mine = readFile(alphaNote());
  if (row.when == Deleted::Listed) {
    tasks.removeNote(id, 0);
    // Met in the listing: the pass stops before anything is sent.
    RunResult stopped = sync();
    EXPECT_EQ(stopped.exitCode, 1) << testing::PrintToString(stopped);
    EXPECT_EQ(stopped.out, stoppedOn("Alpha-Findings.md"));
  }
  service.clearRequests();
  // Met in the listing, the strategy's warning names the file first.
  const std::string side = row.strategy == Strategy::KeepLocal ? "the local version" : "the version on the service";
  const std::string said =
      row.when == Deleted::Listed && row.strategy != Strategy::None ? kept("Alpha-Findings.md", side) : "";
  switch (row.strategy) {
    case Strategy::None: {
      RunResult pass = sync();
      EXPECT_EQ(pass.exitCode, 1) << testing::PrintToString(pass);
      EXPECT_EQ(pass.out, "\nSync incomplete: 1 failed\n");
      EXPECT_EQ(pass.err,
                "Warning: Alpha-Findings.md: its note was deleted on the service and edited here; nothing of its "
                "task's change was sent: use --keep-local to add the note again or --keep-remote to remove the "
                "file\n"
                "  push error: Alpha-Findings.md \u2014 a note it edits was deleted on the service; not sent\n"
                "Error: 1 push or pull failed\n");
      EXPECT_TRUE(writes().empty());
      EXPECT_EQ(readFile(alphaNote()), mine);
      EXPECT_EQ(tasks.noteCount(id), 0u);
      return;
    }
    case Strategy::KeepLocal: {
      RunResult pass = sync({"--keep-local"});
      EXPECT_EQ(pass.exitCode, 0) << testing::PrintToString(pass);
      EXPECT_EQ(pass.out, "\nSync complete: 1 note added\n");
      EXPECT_EQ(pass.err, said +
                              "Warning: Alpha-Findings.md: its note was deleted on the service; keeping the local "
                              "version, added again as a new note\n");
      ASSERT_EQ(tasks.noteCount(id), 1u);
      EXPECT_EQ(tasks.task(id)["notes"][0]["content"], "Findings\nmine");
      EXPECT_EQ(tasks.task(id)["notes"][0]["id"], kAdded);
      const std::string file = readFile(alphaNote());
      EXPECT_NE(file.find("\nid: " + kAdded + "\n"), std::string::npos) << file;
      EXPECT_NE(file.find("\nFindings\nmine"), std::string::npos) << file;
      EXPECT_EQ(writes(), std::vector<std::string>{"/api/v1/todolist/" + id + "/notes"});
      break;
    }
    case Strategy::KeepRemote: {
      RunResult pass = sync({"--keep-remote"});
      EXPECT_EQ(pass.exitCode, 0) << testing::PrintToString(pass);
      EXPECT_EQ(pass.err, said +
                              "Warning: Alpha-Findings.md: its note was deleted on the service; keeping the version "
                              "on the service, the file is removed\n");
      EXPECT_FALSE(fs::exists(alphaNote()));
      EXPECT_TRUE(writes().empty());
      EXPECT_EQ(tasks.noteCount(id), 0u);
      break;
    }
  }
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(idle.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Listing, LocalSyncDeletedNote,
    testing::Values(DeletedNoteRow{"ListedKeptLocal", Deleted::Listed, Strategy::KeepLocal},
                    DeletedNoteRow{"ListedKeptRemote", Deleted::Listed, Strategy::KeepRemote},
                    DeletedNoteRow{"PulledBefore", Deleted::PulledBefore, Strategy::None},
                    DeletedNoteRow{"PulledBeforeKeptLocal", Deleted::PulledBefore, Strategy::KeepLocal},
                    DeletedNoteRow{"PulledBeforeKeptRemote", Deleted::PulledBefore, Strategy::KeepRemote}),
    [](const testing::TestParamInfo<DeletedNoteRow>& info) { return std::string(info.param.name); });

// A note update the service refuses is not taken: the pass counts it as
// failed, not pushed, and the next pass sends it again.
TEST_F(LocalSyncListing, ARefusedNoteUpdateCountsAsFailedAndIsSentAgain) {
  const std::string id = alphaPulled();
  writeFile(alphaNote(), "---\nid: " + kNote + "\ntask_id: " + id + "\n---\n\nFindings\nmine\n");
  const std::string update = "/api/v1/todolist/" + id + "/notes/" + kNote;
  service.on("POST", update).replyJSON(403, R"({"message":"not allowed"})");
  RunResult refused = sync();
  EXPECT_EQ(refused.exitCode, 1) << testing::PrintToString(refused);
  EXPECT_EQ(refused.out, "\nSync incomplete: 1 failed\n");
  EXPECT_EQ(refused.err,
            "[sync] Warning: failed to update note " + kNote +
                ": API error: not allowed\n"
                "  push error: Alpha-Findings.md \u2014 API error: not allowed\nError: 1 push or pull failed\n");
  service.on("POST", update).respond([this](const RecordedRequest& r) { return tasks.post(r); });
  RunResult sent = sync();
  EXPECT_EQ(sent.exitCode, 0) << testing::PrintToString(sent);
  EXPECT_EQ(sent.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(tasks.task(id)["notes"][0]["content"], "Findings\nmine");
}

}  // namespace local_sync_listing_e2e_test
