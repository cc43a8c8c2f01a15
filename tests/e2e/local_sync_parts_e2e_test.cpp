// qv local-sync with a change of a task sent as several requests (its
// fields, its notes, a note added beside them) that a lost reply or a kill
// cuts short: the next pass takes what reached the service as its own and
// sends the rest, and a colleague's edit in the gap is still a conflict.
// Also the colleague's side of a change kept local, and the journal entry
// of the last release.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/files.h"
#include "e2e/service_run.h"
#include "e2e/sync_service.h"
#include "sync/own_version.h"
#include "support/background_qv.h"
#include "support/eventually.h"
#include "support/reply_dropper.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace local_sync_parts_e2e_test {

namespace fs = std::filesystem;
using testing_support::BackgroundQv;
using testing_support::eventually;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunResult;

using e2e::readFile;
using e2e::writeFile;

void appendLine(const fs::path& path, const std::string& line) { writeFile(path, readFile(path) + "\n" + line + "\n"); }

const std::string kNote = e2e::SyncService::noteID(99);
const std::string kAdded = e2e::SyncService::noteID(1);

// How the service stamps its changes: with a fraction; in whole seconds;
// or a note's change and its task's with two reads of its clock.
enum class Stamps { Fractional, WholeSeconds, NoteApartFromTask };

// The digest the engine keeps of a task as the service holds it (`task`,
// the service's JSON), its note `noteID` holding `note` when given.
std::string digestOf(const nlohmann::json& task, const std::string& noteID = {}, const std::string& note = {}) {
  qvsync::TaskData t;
  t.ID = task["id"];
  t.Title = task["title"];
  t.Description = task["description"];
  t.Status = task["status"];
  for (const auto& tag : task["tags"]) t.Tags.push_back(tag);
  for (const auto& n : task["notes"]) {
    t.Notes.push_back({n["id"], n["id"] == noteID ? note : n["content"].get<std::string>(), "", ""});
  }
  return qvsync::TaskDataDigest(t);
}

// The state put in the form of the release before the last: no version,
// and the journal entry holding only what was sent and its echo.
void asTheReleaseBeforeLeftIt(const fs::path& folder, const std::string& echo) {
  const fs::path path = folder / ".qv-sync-state.json";
  auto state = nlohmann::json::parse(readFile(path));
  state.erase("version");
  ASSERT_EQ(state["updating"].size(), 1u) << state;
  for (auto& entry : state["updating"]) {
    ASSERT_TRUE(entry.contains("base")) << entry;
    entry.erase("base");
    entry.erase("values");
    entry["echo"] = echo;
  }
  writeFile(path, state.dump());
}

class LocalSyncParts : public e2e::ServiceRun {
 protected:
  void SetUp() override { fs::create_directories(folder()); }
  fs::path folder() const { return home.path() / "notes"; }
  fs::path alpha() const { return folder() / "Alpha.md"; }
  fs::path alphaNote() const { return folder() / "Alpha-Findings.md"; }

  RunResult sync(const std::vector<std::string>& flags = {}, const std::string& url = {}) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", url.empty() ? service.url() : url}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    std::vector<std::string> args = {"local-sync"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(folder().string());
    return testing_support::runQv(args, options);
  }

  BackgroundQv start() {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    return BackgroundQv({"local-sync", folder().string()}, options);
  }

  // Alpha ("v0") with its note "Findings" on a service stamping as
  // `stamps`, pulled; its id.
  std::string alphaPulled(Stamps stamps = Stamps::Fractional) {
    tasks.wholeSeconds = stamps == Stamps::WholeSeconds;
    if (stamps == Stamps::NoteApartFromTask) tasks.noteTaskLag = std::chrono::microseconds(7);
    const std::string id = tasks.add("Alpha", "v0",
                                     nlohmann::json::array({{{"id", kNote},
                                                             {"content", "Findings"},
                                                             {"created_at", "2025-01-01T09:30:00Z"},
                                                             {"updated_at", "2025-01-01T09:30:00Z"}}}));
    EXPECT_EQ(sync().exitCode, 0);
    return id;
  }

  // The user's change of Alpha: a line u1 in its body, a line in its note,
  // and a new note file.
  void changeAlpha(const std::string& id) {
    appendLine(alpha(), "u1");
    writeFile(alphaNote(), "---\nid: " + kNote + "\ntask_id: " + id + "\n---\n\nFindings\nmine\n");
    writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  }

  std::string description(const std::string& id) { return tasks.task(id)["description"]; }
  std::string note(const std::string& id, std::size_t i) { return tasks.task(id)["notes"][i]["content"]; }

  // Holds the reply to `method` `path` after the service acted on it, runs a
  // pass, sends it `signal` once `acted`, and then answers as before.
  void killWhileHeld(const std::string& method, const std::string& path, int signal,
                     const std::function<Reply(const RecordedRequest&)>& act, const std::function<bool()>& acted) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    service.on(method, path).respond([act, release](const RecordedRequest& r) {
      auto reply = act(r);
      eventually([&] { return release->load(); });
      return reply;
    });
    BackgroundQv pass = start();
    ASSERT_TRUE(eventually(acted)) << pass.out() << pass.err();
    pass.signal(signal);
    ASSERT_EQ(pass.wait().signal, signal) << pass.out();
    release->store(true);
    service.on(method, path).respond(act);
  }

  // Alpha's change sent by a pass killed (`signal`) while the service, which
  // applied its task update, held the reply: the note was added, its edit
  // not sent.
  void killedAtTheTaskUpdate(const std::string& id, int signal = SIGKILL) {
    changeAlpha(id);
    killWhileHeld("POST", "/api/v1/todolist/" + id, signal, [this](const RecordedRequest& r) { return tasks.post(r); },
                  [this, id] { return description(id).ends_with("u1"); });
    ASSERT_EQ(note(id, 0), "Findings");
    ASSERT_EQ(tasks.noteCount(id), 2u);
  }

  // A line u2 in Alpha's body after the cut pass: pushed with what that
  // pass did not send, without a conflict, and then nothing is left to do.
  void bodyLinePushedWithTheRest(const std::string& id, const std::vector<std::string>& flags = {}) {
    appendLine(alpha(), "u2");
    RunResult next = sync(flags);
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
    EXPECT_EQ(next.err, "");
    EXPECT_NE(next.out.find("1 pushed"), std::string::npos) << next.out;
    EXPECT_TRUE(description(id).ends_with("\nu1\n\nu2")) << description(id);
    EXPECT_EQ(note(id, 0), "Findings\nmine");
    ASSERT_EQ(tasks.noteCount(id), 2u);
    EXPECT_EQ(note(id, 1), "More findings");
    EXPECT_NE(readFile(folder() / "More.md").find("\nid: " + kAdded + "\n"), std::string::npos);
    RunResult idle = sync();
    EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
    EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  }

  // The next pass stops on a conflict naming Alpha's files and sends
  // nothing over the colleague's note.
  void stopsOnAConflict(const std::string& id) {
    const std::string mine = readFile(alphaNote());
    RunResult next = sync();
    EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
    EXPECT_NE(next.out.find("1 conflicts detected:\n  Alpha.md\n  Alpha-Findings.md\n"), std::string::npos) << next.out;
    EXPECT_EQ(note(id, 0), "Findings\ntheirs");
    EXPECT_EQ(readFile(alphaNote()), mine);
  }

  // Alpha's body line u1 and note line sent by a pass of the last release
  // killed between the task's update and the note's; Alpha's id.
  std::string killedBetweenTheTaskAndItsNote() {
    const std::string id = alphaPulled();
    appendLine(alpha(), "u1");
    writeFile(alphaNote(), "---\nid: " + kNote + "\ntask_id: " + id + "\n---\n\nFindings\nmine\n");
    killWhileHeld("POST", "/api/v1/todolist/" + id, SIGKILL,
                  [this](const RecordedRequest& r) { return tasks.post(r); },
                  [this, id] { return description(id).ends_with("u1"); });
    if (!HasFatalFailure()) asTheReleaseBeforeLeftIt(folder(), digestOf(tasks.task(id), kNote, "Findings\nmine"));
    EXPECT_EQ(note(id, 0), "Findings");
    return id;
  }

  testing_support::TempHome home;
  e2e::SyncService tasks{service};
};

// The requests of Alpha's change whose replies are lost once the service
// acted on them: the connection closes before the reply, or a gateway
// answers 504 after the write.
enum Lost { TaskUpdate = 1, NoteUpdate = 2, NoteAdded = 4 };

struct LostRow {
  const char* name;
  int lost;      // Lost flags
  bool gateway;  // else the connection closes
};

class LocalSyncLostReply : public LocalSyncParts, public testing::WithParamInterface<LostRow> {};

// The pass adds the note, then sends the task's update and the note's;
// replies are lost. The service's version holds the added note and the
// parts sent: this client's own, so a line the user then adds to the body
// goes out with the rest and no conflict.
TEST_P(LocalSyncLostReply, ABodyLineAfterItIsPushedWithoutAConflict) {
  const auto& row = GetParam();
  const std::string id = alphaPulled();
  changeAlpha(id);
  const std::string task = "/api/v1/todolist/" + id;
  std::vector<std::string> paths;
  if (row.lost & TaskUpdate) paths.push_back(task);
  if (row.lost & NoteUpdate) paths.push_back(task + "/notes/" + kNote);
  if (row.lost & NoteAdded) paths.push_back(task + "/notes");
  auto chosen = [paths](std::string_view method, std::string_view target) {
    return method == "POST" && std::find(paths.begin(), paths.end(), target) != paths.end();
  };
  if (row.gateway) {
    for (const auto& path : paths) {
      service.on("POST", path).respond([this](const RecordedRequest& r) {
        (void)tasks.post(r);
        return Reply::json(504, R"({"error":"gateway timeout"})");
      });
    }
    (void)sync();
    for (const auto& path : paths) {
      service.on("POST", path).respond([this](const RecordedRequest& r) { return tasks.post(r); });
    }
  } else {
    testing_support::ReplyDropper dropper(service.url(), chosen, testing_support::ReplyDropper::When::AnyConnection);
    (void)sync({}, dropper.url());
    ASSERT_EQ(dropper.dropped(), static_cast<int>(paths.size()));
  }
  ASSERT_TRUE(description(id).ends_with("u1")) << description(id);
  ASSERT_EQ(tasks.noteCount(id), 2u);
  bodyLinePushedWithTheRest(id);
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncLostReply,
                         testing::Values(LostRow{"TaskUpdateConnectionClosed", TaskUpdate, false},
                                         LostRow{"TaskUpdateGateway504", TaskUpdate, true},
                                         LostRow{"NoteUpdateConnectionClosed", NoteUpdate, false},
                                         LostRow{"NoteUpdateGateway504", NoteUpdate, true},
                                         LostRow{"NoteAddedAndTaskUpdateConnectionClosed", NoteAdded | TaskUpdate,
                                                 false}),
                         [](const testing::TestParamInfo<LostRow>& info) { return std::string(info.param.name); });

// Which request of Alpha's change the pass is killed at, the service having
// acted on it: the note's addition, the task's update, the note's update.
enum class KilledAt { NoteAdded, TaskUpdate, NoteUpdate };

struct KillRow {
  KilledAt at;
  int signal;
  Stamps stamps;
};

std::string killRowName(const testing::TestParamInfo<KillRow>& info) {
  const char* at[] = {"NoteAdded", "TaskUpdate", "NoteUpdate"};
  const char* stamps[] = {"Fractional", "WholeSeconds", "NoteApartFromTask"};
  return std::string(at[static_cast<int>(info.param.at)]) + (info.param.signal == SIGKILL ? "Sigkill" : "Sigterm") +
         stamps[static_cast<int>(info.param.stamps)];
}

class LocalSyncKilledAfterTheNote : public LocalSyncParts, public testing::WithParamInterface<KillRow> {};

// Killed once the note was added, at any later request, on any service:
// the next pass sends what was not sent, with a line the user added to the
// body meanwhile, and no conflict.
TEST_P(LocalSyncKilledAfterTheNote, LeavesTheRestToTheNextPass) {
  const auto [at, signal, stamps] = GetParam();
  const std::string id = alphaPulled(stamps);
  changeAlpha(id);
  const std::string task = "/api/v1/todolist/" + id;
  auto post = [this](const RecordedRequest& r) { return tasks.post(r); };
  switch (at) {
    case KilledAt::NoteAdded:
      killWhileHeld("POST", task + "/notes", signal, post, [&] { return tasks.noteCount(id) == 2; });
      break;
    case KilledAt::TaskUpdate:
      killWhileHeld("POST", task, signal, post, [&] { return description(id).ends_with("u1"); });
      break;
    case KilledAt::NoteUpdate:
      killWhileHeld("POST", task + "/notes/" + kNote, signal, post, [&] { return note(id, 0) == "Findings\nmine"; });
      break;
  }
  if (testing::Test::HasFatalFailure()) return;
  bodyLinePushedWithTheRest(id);
}

std::vector<KillRow> everyKill() {
  std::vector<KillRow> rows;
  for (auto at : {KilledAt::NoteAdded, KilledAt::TaskUpdate, KilledAt::NoteUpdate}) {
    for (int signal : {SIGKILL, SIGTERM}) {
      for (auto stamps : {Stamps::Fractional, Stamps::WholeSeconds, Stamps::NoteApartFromTask}) {
        rows.push_back({at, signal, stamps});
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncKilledAfterTheNote, testing::ValuesIn(everyKill()), killRowName);

// The guard: a colleague edits the note the killed pass had not sent yet.
// Its version holds more than this client sent: a conflict, and nothing is
// sent over the colleague's words.
TEST_F(LocalSyncParts, AColleaguesNoteEditAfterAPassKilledAtTheTaskUpdateIsAConflict) {
  const std::string id = alphaPulled();
  killedAtTheTaskUpdate(id);
  if (HasFatalFailure()) return;
  tasks.setNote(id, 0, "Findings\ntheirs");
  appendLine(alpha(), "u2");
  stopsOnAConflict(id);
}

// What goes wrong around the note's addition, which stands between the
// read of Alpha that would prove the version the note goes on and the read
// that proves the version the rest of the change goes on.
enum class AroundTheNote { ReadBeforeItFails, KilledAtTheReadAfterIt };

struct AroundRow {
  const char* name;
  AroundTheNote what;
};

class LocalSyncAroundTheNote : public LocalSyncParts, public testing::WithParamInterface<AroundRow> {
 protected:
  // Alpha's change sent by a pass whose first read of Alpha answers 504,
  // or that is killed (the note added) while the reply to the read after
  // the note is held. `inTheGap` runs when the note's addition arrives.
  void sendAlphasChange(const std::string& id, const std::function<void()>& inTheGap = [] {}) {
    changeAlpha(id);
    const std::string task = "/api/v1/todolist/" + id;
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    const bool kill = GetParam().what == AroundTheNote::KilledAtTheReadAfterIt;
    service.on("GET", task).respond([this, id, reads, held, release, kill](const RecordedRequest&) {
      if (++*reads == 1 && !kill) return Reply::json(504, R"({"error":"gateway timeout"})");
      Reply reply = Reply::json(200, tasks.task(id).dump());
      if (kill && tasks.noteCount(id) == 2) {
        held->store(true);
        eventually([&] { return release->load(); });
      }
      return reply;
    });
    service.on("POST", task + "/notes").respond([this, inTheGap](const RecordedRequest& r) {
      inTheGap();
      return tasks.post(r);
    });
    if (kill) {
      BackgroundQv pass = start();
      ASSERT_TRUE(eventually([&] { return held->load(); })) << pass.out() << pass.err();
      pass.signal(SIGKILL);
      ASSERT_EQ(pass.wait().signal, SIGKILL) << pass.out();
      release->store(true);
    } else {
      (void)sync();
    }
    service.on("GET", task).respond([this, id](const RecordedRequest&) { return Reply::json(200, tasks.task(id).dump()); });
    service.on("POST", task + "/notes").respond([this](const RecordedRequest& r) { return tasks.post(r); });
    ASSERT_EQ(tasks.noteCount(id), 2u);
  }
};

// The note this pass added is part of Alpha's change: the version that
// holds it beside what this client knew is its own, whether the read
// before the note failed or the pass was killed at the read after it. A
// line the user then adds to the body goes out with the rest, and no
// conflict.
TEST_P(LocalSyncAroundTheNote, TheNextBodyLineIsPushedWithoutAConflict) {
  const std::string id = alphaPulled();
  sendAlphasChange(id);
  if (HasFatalFailure()) return;
  bodyLinePushedWithTheRest(id);
}

// The guard: a colleague edits Alpha's note in the same gap. The version
// holds more than this client's note: a conflict, nothing sent over it.
TEST_P(LocalSyncAroundTheNote, AColleaguesNoteEditInTheSameGapIsAConflict) {
  const std::string id = alphaPulled();
  sendAlphasChange(id, [this, id] { tasks.setNote(id, 0, "Findings\ntheirs"); });
  if (HasFatalFailure()) return;
  appendLine(alpha(), "u2");
  stopsOnAConflict(id);
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncAroundTheNote,
                         testing::Values(AroundRow{"TheReadBeforeTheNoteFails", AroundTheNote::ReadBeforeItFails},
                                         AroundRow{"KilledAtTheReadAfterTheNote",
                                                   AroundTheNote::KilledAtTheReadAfterIt}),
                         [](const testing::TestParamInfo<AroundRow>& info) { return std::string(info.param.name); });

// The user edits Alpha's body and adds a note; a colleague edits Alpha's
// note. Kept local, the body goes out over the colleague's version that
// the query listed, though the pass added its note to it before: that note
// is part of the change. The colleague's line reaches its file.
TEST_F(LocalSyncParts, AChangeKeptLocalGoesOutOverTheListedVersionBesideTheNoteItsPassAdded) {
  const std::string id = alphaPulled();
  appendLine(alpha(), "u1");
  writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  tasks.setNote(id, 0, "Findings\ntheirs");
  RunResult kept = sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  EXPECT_EQ(kept.err, "Warning: Alpha.md changed both here and on the service; keeping the local version\n");
  EXPECT_TRUE(description(id).ends_with("\nu1")) << description(id);
  EXPECT_EQ(note(id, 0), "Findings\ntheirs");
  ASSERT_EQ(tasks.noteCount(id), 2u);
  EXPECT_EQ(note(id, 1), "More findings");
  EXPECT_TRUE(readFile(alphaNote()).ends_with("\nFindings\ntheirs")) << readFile(alphaNote());
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

// Which of Alpha's files the user edits; the colleague edits the other.
struct KeptRow {
  const char* name;
  bool userEditsNote;  // else the body, and the colleague the note
};

class LocalSyncKeptLocal : public LocalSyncParts, public testing::WithParamInterface<KeptRow> {};

// The user and a colleague each change another file of Alpha; with
// --keep-local the user's line goes out and the colleague's reaches its
// file, so the user's next edit of that file keeps both lines.
TEST_P(LocalSyncKeptLocal, TheColleaguesEditReachesTheFileTheUserDidNotEdit) {
  const bool userEditsNote = GetParam().userEditsNote;
  const std::string id = alphaPulled();
  const fs::path mine = userEditsNote ? alphaNote() : alpha();
  const fs::path theirs = userEditsNote ? alpha() : alphaNote();
  appendLine(mine, "mine");
  if (userEditsNote) {
    tasks.set(id, "description", "v0\ntheirs");
  } else {
    tasks.setNote(id, 0, "Findings\ntheirs");
  }
  auto held = [&](bool note) { return note ? this->note(id, 0) : description(id); };
  const std::string before = userEditsNote ? "Findings" : "v0";
  RunResult kept = sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  // One warning; which file it names is not this row's concern.
  EXPECT_TRUE(kept.err.starts_with("Warning: ")) << kept.err;
  EXPECT_TRUE(kept.err.ends_with(" changed both here and on the service; keeping the local version\n")) << kept.err;
  EXPECT_EQ(std::count(kept.err.begin(), kept.err.end(), '\n'), 1) << kept.err;
  EXPECT_EQ(kept.out, "\nSync complete: 1 pushed, 1 pulled\n");
  EXPECT_EQ(held(userEditsNote), before + "\nmine");
  EXPECT_TRUE(readFile(mine).ends_with("\nmine\n")) << readFile(mine);
  const std::string other = userEditsNote ? "v0" : "Findings";
  EXPECT_TRUE(readFile(theirs).ends_with("\n" + other + "\ntheirs")) << readFile(theirs);

  appendLine(theirs, "mine too");
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(held(!userEditsNote), other + "\ntheirs\nmine too");
  EXPECT_EQ(held(userEditsNote), before + "\nmine");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncKeptLocal,
                         testing::Values(KeptRow{"TheUserEditsTheBodyAndTheColleagueTheNote", false},
                                         KeptRow{"TheUserEditsTheNoteAndTheColleagueTheBody", true}),
                         [](const testing::TestParamInfo<KeptRow>& info) { return std::string(info.param.name); });

class LocalSyncLastRelease : public LocalSyncParts, public testing::WithParamInterface<const char*> {};

// The last release's entry is settled by the parts it sent, in its order
// (the task's fields, then each note): the service's version holds the
// fields and the note as this client wrote it, so the next pass, whatever
// its strategy, sends the note with a body line added since.
TEST_P(LocalSyncLastRelease, AnEntryKilledBetweenTheTaskAndItsNoteIsSettledByItsParts) {
  const std::string id = killedBetweenTheTaskAndItsNote();
  if (HasFatalFailure()) return;
  appendLine(alpha(), "u2");
  std::vector<std::string> flags;
  if (std::string(GetParam()) != "") flags.push_back(GetParam());
  RunResult next = sync(flags);
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_TRUE(description(id).ends_with("\nu1\n\nu2")) << description(id);
  EXPECT_EQ(note(id, 0), "Findings\nmine");
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncLastRelease, testing::Values("", "--keep-remote"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).empty() ? std::string("NoStrategy")
                                                                  : std::string("KeepRemote");
                         });

// The guard of the last release's entry: a colleague edits the note it had
// not sent. Nothing proves that note this client's: a conflict.
TEST_F(LocalSyncParts, AColleaguesNoteEditAfterTheLastReleasesKilledPassIsAConflict) {
  const std::string id = killedBetweenTheTaskAndItsNote();
  if (HasFatalFailure()) return;
  tasks.setNote(id, 0, "Findings\ntheirs");
  appendLine(alpha(), "u2");
  stopsOnAConflict(id);
}

const std::string kSecond = e2e::SyncService::noteID(98);

// How a note's update fails before the service acts on it.
enum class Before { Status500, Status504, ConnectionClosed };

struct BeforeRow {
  const char* name;
  Before how;
};

class LocalSyncNoteFailsBeforeTheWrite : public LocalSyncParts, public testing::WithParamInterface<BeforeRow> {
 protected:
  // The file holding the note `noteID`.
  fs::path noteFile(const std::string& noteID) {
    for (const auto& entry : fs::directory_iterator(folder())) {
      if (readFile(entry.path()).find("\nid: " + noteID + "\n") != std::string::npos) return entry.path();
    }
    ADD_FAILURE() << "no file holds note " << noteID;
    return {};
  }
};

// The user edits both notes of Alpha; the first note update the pass sends
// fails before it reaches the service. The pass counts it as failed; the
// next pass sends that note alone, without a conflict, and then nothing is
// left to do.
TEST_P(LocalSyncNoteFailsBeforeTheWrite, TheNextPassSendsThatNoteAlone) {
  const std::string id = tasks.add(
      "Alpha", "v0",
      nlohmann::json::array({{{"id", kNote}, {"content", "Findings"}, {"created_at", "2025-01-01T09:30:00Z"},
                              {"updated_at", "2025-01-01T09:30:00Z"}},
                             {{"id", kSecond}, {"content", "Second"}, {"created_at", "2025-01-01T09:31:00Z"},
                              {"updated_at", "2025-01-01T09:31:00Z"}}}));
  ASSERT_EQ(sync().exitCode, 0);
  for (const auto& note : {kNote, kSecond}) appendLine(noteFile(note), "mine");
  const std::string task = "/api/v1/todolist/" + id;
  auto failed = std::make_shared<std::string>();
  auto firstNote = [failed, task](std::string_view method, std::string_view target) {
    if (method != "POST" || !target.starts_with(task + "/notes/") || !failed->empty()) return false;
    *failed = std::string(target);
    return true;
  };
  RunResult first;
  if (GetParam().how == Before::ConnectionClosed) {
    testing_support::ReplyDropper dropper(service.url(), firstNote, testing_support::ReplyDropper::When::AnyConnection,
                                         testing_support::ReplyDropper::Loses::Request);
    first = sync({}, dropper.url());
    ASSERT_EQ(dropper.dropped(), 1);
  } else {
    const int status = GetParam().how == Before::Status500 ? 500 : 504;
    for (const auto& note : {kNote, kSecond}) {
      service.on("POST", task + "/notes/" + note).respond([this, firstNote, status](const RecordedRequest& r) {
        if (firstNote("POST", r.path)) return Reply::json(status, R"({"error":"unavailable"})");
        return tasks.post(r);
      });
    }
    first = sync();
    for (const auto& note : {kNote, kSecond}) {
      service.on("POST", task + "/notes/" + note).respond([this](const RecordedRequest& r) { return tasks.post(r); });
    }
  }
  ASSERT_FALSE(failed->empty());
  const std::string failedNote = failed->substr(failed->rfind('/') + 1);
  const std::string sentNote = failedNote == kNote ? kSecond : kNote;
  auto content = [&](const std::string& noteID) {
    const auto held = tasks.task(id);
    for (const auto& n : held["notes"]) {
      if (n["id"] == noteID) return n["content"].get<std::string>();
    }
    return std::string("(none)");
  };
  EXPECT_EQ(first.exitCode, 1) << testing::PrintToString(first);
  EXPECT_NE(first.out.find("1 failed"), std::string::npos) << first.out;
  EXPECT_EQ(content(failedNote), failedNote == kNote ? "Findings" : "Second");
  EXPECT_EQ(content(sentNote), (sentNote == kNote ? "Findings" : "Second") + std::string("\nmine"));

  service.clearRequests();
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  std::vector<std::string> writes;
  for (const auto& r : service.requests()) {
    if (r.method == "POST" && r.path != "/api/v1/todolist/query") writes.push_back(r.path);
  }
  EXPECT_EQ(writes, std::vector<std::string>{*failed});
  EXPECT_EQ(content(kNote), "Findings\nmine");
  EXPECT_EQ(content(kSecond), "Second\nmine");
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncNoteFailsBeforeTheWrite,
                         testing::Values(BeforeRow{"Status500", Before::Status500},
                                         BeforeRow{"Status504", Before::Status504},
                                         BeforeRow{"ConnectionClosed", Before::ConnectionClosed}),
                         [](const testing::TestParamInfo<BeforeRow>& info) { return std::string(info.param.name); });

// A colleague's save lands between the service applying this client's
// update and writing its reply, which holds it. The reply is this client's
// own only in the parts it sent: the colleague's line is pulled into the
// note's file by the next pass, and the user's next edit of that note keeps
// it on the service.
TEST_F(LocalSyncParts, AColleaguesSaveInTheReplyToTheUpdateIsPulledNotTakenAsOwn) {
  const std::string id = alphaPulled();
  appendLine(alpha(), "u1");
  const std::string task = "/api/v1/todolist/" + id;
  service.on("POST", task).respond([this, id](const RecordedRequest& r) {
    (void)tasks.post(r);
    tasks.setNote(id, 0, "Findings\ntheirs");
    return Reply::json(200, tasks.task(id).dump());
  });
  RunResult first = sync();
  service.on("POST", task).respond([this](const RecordedRequest& r) { return tasks.post(r); });
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(first.out, "\nSync complete: 1 pushed\n");
  EXPECT_TRUE(description(id).ends_with("\nu1")) << description(id);

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pulled\n");
  EXPECT_TRUE(readFile(alphaNote()).ends_with("\nFindings\ntheirs")) << readFile(alphaNote());
  appendLine(alphaNote(), "mine");
  RunResult edited = sync();
  EXPECT_EQ(edited.exitCode, 0) << testing::PrintToString(edited);
  EXPECT_EQ(edited.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(note(id, 0), "Findings\ntheirs\nmine");
  EXPECT_TRUE(description(id).ends_with("\nu1")) << description(id);
}

// A colleague changes Alpha's body while the user saves its note again as
// it was; a pass that only pushes sends nothing, and the colleague's body
// reaches Alpha's file by the next pass, never taken as the folder's before.
TEST_F(LocalSyncParts, APushOnlyPassOverAColleaguesChangeLeavesItToTheNextPass) {
  const std::string id = alphaPulled();
  tasks.set(id, "description", "theirs");
  writeFile(alphaNote(), readFile(alphaNote()) + "\n");
  RunResult pushed = sync({"--push", "--keep-local"});
  EXPECT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  EXPECT_TRUE(readFile(alpha()).ends_with("\nv0\n") || readFile(alpha()).ends_with("\nv0")) << readFile(alpha());

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pulled\n");
  EXPECT_TRUE(readFile(alpha()).ends_with("\ntheirs") || readFile(alpha()).ends_with("\ntheirs\n")) << readFile(alpha());
  EXPECT_EQ(description(id), "theirs");
}

// A colleague's save of Alpha's body, met by a pass that pushes only and
// kept local: the update writes over all the colleague changed, so the
// version it leaves is what the folder holds. The user's next edit is sent
// over it, no conflict; and where the colleague also changed a note no
// file shows, that version is not the folder's, and the next pass pulls the
// note.
TEST_F(LocalSyncParts, APushOnlyPassKeepingLocalLeavesTheFolderHoldingTheVersionItWrote) {
  const std::string id = alphaPulled();
  tasks.set(id, "description", "v0\ntheirs");
  appendLine(alpha(), "u1");
  RunResult pushed = sync({"--push", "--keep-local"});
  ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  ASSERT_EQ(pushed.out, "\nSync complete: 1 pushed\n");

  appendLine(alpha(), "u2");
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(description(id).ends_with("\nu1\n\nu2")) << description(id);
  EXPECT_EQ(description(id).find("theirs"), std::string::npos) << description(id);
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

TEST_F(LocalSyncParts, APushOnlyPassKeepingLocalLeavesAColleaguesNoteNoFileShowsToTheNextPass) {
  const std::string id = alphaPulled();
  tasks.set(id, "description", "v0\ntheirs");
  tasks.setNote(id, 0, "Findings\ntheirs");
  appendLine(alpha(), "u1");
  RunResult pushed = sync({"--push", "--keep-local"});
  ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  ASSERT_EQ(pushed.out, "\nSync complete: 1 pushed\n");
  EXPECT_TRUE(readFile(alphaNote()).ends_with("\nFindings\n") || readFile(alphaNote()).ends_with("\nFindings"))
      << readFile(alphaNote());

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pulled\n");
  EXPECT_TRUE(readFile(alphaNote()).ends_with("\nFindings\ntheirs") ||
              readFile(alphaNote()).ends_with("\nFindings\ntheirs\n"))
      << readFile(alphaNote());
  EXPECT_TRUE(description(id).ends_with("\nu1")) << description(id);
}

struct PushOnlyNoteRow {
  const char* name;
  bool theirBody;  // the colleague also changes Alpha's body, which no file shows
};

class LocalSyncPushOnlyNote : public LocalSyncParts, public testing::WithParamInterface<PushOnlyNoteRow> {};

// The user removes the file of Alpha's note and adds a new note file; a
// colleague deletes that note on the service. A pass that pushes only adds
// the note, and the folder then shows the whole version it leaves: the
// user's next edit of Alpha is sent without a conflict. Where the colleague
// also changed Alpha's body, which the folder does not show, it is one.
TEST_P(LocalSyncPushOnlyNote, AddedOverAColleaguesDeletionTheFolderShowsTheNextEditIsSent) {
  const PushOnlyNoteRow& row = GetParam();
  const std::string id = alphaPulled();
  fs::remove(alphaNote());
  writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  tasks.removeNote(id, 0);
  if (row.theirBody) tasks.set(id, "description", "v0\ntheirs");
  RunResult pushed = sync({"--push", "--keep-local"});
  ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  ASSERT_EQ(pushed.out, "\nSync complete: 1 note added\n");

  std::string text = readFile(alpha());
  text.replace(text.find("title: Alpha\n"), 13, "title: Alpha 2\n");
  writeFile(alpha(), text);
  RunResult next = sync();
  if (row.theirBody) {
    EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
    EXPECT_NE(next.out.find("1 conflicts detected:\n  Alpha.md\n"), std::string::npos) << next.out;
    EXPECT_EQ(tasks.task(id)["title"], "Alpha");
    return;
  }
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(tasks.task(id)["title"], "Alpha 2");
  ASSERT_EQ(tasks.noteCount(id), 1u);
  EXPECT_EQ(note(id, 0), "More findings");
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncPushOnlyNote,
                         testing::Values(PushOnlyNoteRow{"TheFolderShowsAll", false},
                                         PushOnlyNoteRow{"ItsBodyChangedOnTheService", true}),
                         [](const testing::TestParamInfo<PushOnlyNoteRow>& info) { return std::string(info.param.name); });

// A new note file of Alpha after a colleague deleted Alpha: said once,
// naming the file, which stays as it is; no pass counts it as failed or
// sends it again until it is edited.
TEST_F(LocalSyncParts, ANewNoteOfATaskDeletedOnTheServiceIsSaidOnceAndKept) {
  const std::string id = alphaPulled();
  const fs::path more = folder() / "More.md";
  writeFile(more, "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  tasks.remove(id);
  const std::string said = "Warning: More.md: its task " + id +
                           " no longer exists on the service; the file is left as it is and sent again only once "
                           "edited\n";
  const std::string notes = "/api/v1/todolist/" + id + "/notes";
  auto added = [&] {
    const auto sent = service.requests();
    return std::count_if(sent.begin(), sent.end(),
                         [&](const RecordedRequest& r) { return r.method == "POST" && r.path == notes; });
  };
  RunResult first = sync();
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(first.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(first.err, said);
  EXPECT_EQ(added(), 0);
  RunResult second = sync();
  EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second);
  EXPECT_EQ(second.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(readFile(more), "---\ntask_id: " + id + "\n---\n\nMore findings\n");

  appendLine(more, "u1");
  RunResult edited = sync();
  EXPECT_EQ(edited.exitCode, 0) << testing::PrintToString(edited);
  EXPECT_EQ(edited.err, said);
}

struct RemovedTaskFileRow {
  const char* name;
  bool addsANote;  // a new note file beside the removal, then edited
  bool colleague;  // a colleague edits Alpha's body before the note's edit
};

class LocalSyncTaskFileRemoved : public LocalSyncParts, public testing::WithParamInterface<RemovedTaskFileRow> {};

// The user removes Alpha's own file and keeps its notes' files (adding one
// in the same pass, or not): the task stays on the service, and what the
// folder still holds of it is known, so the user's next edit of a note is
// sent without a conflict; a colleague's edit of Alpha before it is one.
TEST_P(LocalSyncTaskFileRemoved, ANoteEditedAfterwardsIsSentAndOnlyAColleaguesEditIsAConflict) {
  const RemovedTaskFileRow& row = GetParam();
  const std::string id = alphaPulled();
  fs::remove(alpha());
  fs::path edited = alphaNote();
  if (row.addsANote) {
    edited = folder() / "More.md";
    writeFile(edited, "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  }
  RunResult first = sync();
  ASSERT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  ASSERT_EQ(tasks.noteCount(id), row.addsANote ? 2u : 1u);

  if (row.colleague) tasks.set(id, "description", "v0\ntheirs");
  appendLine(edited, "mine");
  RunResult next = sync();
  if (row.colleague) {
    EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
    EXPECT_NE(next.out.find("1 conflicts detected:\n  " + edited.filename().string() + "\n"), std::string::npos)
        << next.out;
    EXPECT_EQ(note(id, 0), "Findings");
    return;
  }
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(next.err, "");
  EXPECT_TRUE(note(id, row.addsANote ? 1 : 0).ends_with("\nmine")) << tasks.task(id);
  EXPECT_EQ(description(id), "v0");
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LocalSyncTaskFileRemoved,
    testing::Values(RemovedTaskFileRow{"NoteEdited", false, false}, RemovedTaskFileRow{"NoteAddedThenEdited", true, false},
                    RemovedTaskFileRow{"ColleagueEditedTheTask", false, true}),
    [](const testing::TestParamInfo<RemovedTaskFileRow>& info) { return std::string(info.param.name); });

// The user adds two notes and a body line to Alpha: two passes in a row are
// killed, each at the read that follows a note's addition. The next pass,
// with one more body line, settles: no conflict, every line on both sides
// once.
class LocalSyncKilledTwice : public LocalSyncParts, public testing::WithParamInterface<KillRow> {
 protected:
  // Adds the two note files and the body line.
  void changeAlphaWithTwoNotes(const std::string& id) {
    appendLine(alpha(), "u1");
    writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
    writeFile(folder() / "Extra.md", "---\ntask_id: " + id + "\n---\n\nExtra findings\n");
  }

  // Runs a pass killed (`signal`) at the first read of Alpha once it holds
  // `notes` notes.
  void killedAtTheReadWith(const std::string& id, std::size_t notes, int signal) {
    const std::string path = "/api/v1/todolist/" + id;
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    service.on("GET", path).respond([this, id, notes, held, release](const RecordedRequest&) {
      Reply reply = Reply::json(200, tasks.task(id).dump());
      if (tasks.noteCount(id) == notes) {
        held->store(true);
        eventually([&] { return release->load(); });
      }
      return reply;
    });
    BackgroundQv pass = start();
    ASSERT_TRUE(eventually([&] { return held->load(); })) << pass.out() << pass.err();
    pass.signal(signal);
    ASSERT_EQ(pass.wait().signal, signal) << pass.out();
    release->store(true);
    service.on("GET", path).respond([this, id](const RecordedRequest&) { return Reply::json(200, tasks.task(id).dump()); });
  }

  // The last pass settled: each line once on the service and in the files.
  void settled(const std::string& id) {
    appendLine(alpha(), "u2");
    RunResult next = sync();
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
    EXPECT_EQ(next.err.find("conflict"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("changed on the service during this pass"), std::string::npos) << next.err;
    EXPECT_TRUE(description(id).ends_with("\nu1\n\nu2")) << description(id);
    std::vector<std::string> notes;
    const auto held = tasks.task(id);
    for (const auto& n : held["notes"]) notes.push_back(n["content"]);
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"Extra findings", "Findings", "More findings"}));
    for (const char* file : {"More.md", "Extra.md"}) {
      EXPECT_NE(readFile(folder() / file).find("\nid: eeeeeeee-"), std::string::npos) << file;
    }
    RunResult idle = sync();
    EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
    EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder())) files += entry.path().extension() == ".md";
    EXPECT_EQ(files, 5u) << "Alpha, its three notes and the guide";
  }
};

TEST_P(LocalSyncKilledTwice, AtTheReadsAfterTheNotesTheNextPassSettles) {
  const auto [at, signal, stamps] = GetParam();
  (void)at;
  const std::string id = alphaPulled(stamps);
  changeAlphaWithTwoNotes(id);
  killedAtTheReadWith(id, 2, signal);
  if (HasFatalFailure()) return;
  killedAtTheReadWith(id, 3, signal);
  if (HasFatalFailure()) return;
  settled(id);
}

std::vector<KillRow> twoKills() {
  std::vector<KillRow> rows;
  for (int signal : {SIGKILL, SIGTERM}) {
    for (auto stamps : {Stamps::Fractional, Stamps::WholeSeconds, Stamps::NoteApartFromTask}) {
      rows.push_back({KilledAt::NoteAdded, signal, stamps});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncKilledTwice, testing::ValuesIn(twoKills()), killRowName);

// A pass killed at the read after a note's addition, then a pass whose
// reply to the next note's addition is lost: no warning that the task
// changed during the pass, and the next pass settles.
TEST_F(LocalSyncKilledTwice, AKillThenALostCreateReplySettles) {
  const std::string id = alphaPulled();
  changeAlphaWithTwoNotes(id);
  killedAtTheReadWith(id, 2, SIGKILL);
  if (HasFatalFailure()) return;
  const std::string adds = "/api/v1/todolist/" + id + "/notes";
  testing_support::ReplyDropper dropper(
      service.url(), [adds](std::string_view method, std::string_view target) { return method == "POST" && target == adds; },
      testing_support::ReplyDropper::When::AnyConnection);
  RunResult lost = sync({}, dropper.url());
  EXPECT_EQ(dropper.dropped(), 1);
  EXPECT_EQ(lost.err.find("changed on the service during this pass"), std::string::npos) << lost.err;
  ASSERT_EQ(tasks.noteCount(id), 3u);
  settled(id);
}

// How the update of a note adopted from a lost addition is cut short: the
// pass killed with its reply held after the service took it, a gateway's
// 504 after the write, or the connection closed before the service saw it.
enum class AdoptedCut { Killed, Gateway504, ConnectionClosed };

struct AdoptedRow {
  const char* name;
  AdoptedCut cut;
  // Whether Alpha's own file is refused (not UTF-8) meanwhile, so its pull
  // waits, until the user saves it again with a line u1 before the last
  // pass, which sends that line without a conflict.
  bool taskFileRefused = false;
};

class LocalSyncAdoptedNoteUpdate : public LocalSyncParts, public testing::WithParamInterface<AdoptedRow> {};

// A new note file whose addition's reply was lost (504 after the service
// added it), then edited: the next pass adopts the note and sends the edit,
// and that update is cut short. The pass after it still knows the note
// holding either content as the file's, and the task's version holding it
// as this client's own: the note is never added a second time, the edit
// reaches it, the file takes its id, and nothing is left to do.
TEST_P(LocalSyncAdoptedNoteUpdate, TheNoteIsAddedOnceAndTakesTheEdit) {
  const std::string id = alphaPulled();
  const std::string alphaAsPulled = readFile(alpha());
  if (GetParam().taskFileRefused) writeFile(alpha(), alphaAsPulled + "caf\xe9\n");
  const std::string adds = "/api/v1/todolist/" + id + "/notes";
  auto post = [this](const RecordedRequest& r) { return tasks.post(r); };
  writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  service.on("POST", adds).respond([this](const RecordedRequest& r) {
    (void)tasks.post(r);
    return Reply::json(504, R"({"error":"gateway timeout"})");
  });
  EXPECT_EQ(sync().exitCode, 1);
  service.on("POST", adds).respond(post);
  ASSERT_EQ(tasks.noteCount(id), 2u);
  ASSERT_EQ(note(id, 1), "More findings");
  writeFile(folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\nmine\n");
  const std::string update = adds + "/" + kAdded;
  switch (GetParam().cut) {
    case AdoptedCut::Killed:
      killWhileHeld("POST", update, SIGKILL, post, [&] { return note(id, 1) == "More findings\nmine"; });
      break;
    case AdoptedCut::Gateway504:
      service.on("POST", update).respond([this](const RecordedRequest& r) {
        (void)tasks.post(r);
        return Reply::json(504, R"({"error":"gateway timeout"})");
      });
      EXPECT_EQ(sync().exitCode, 1);
      service.on("POST", update).respond(post);
      break;
    case AdoptedCut::ConnectionClosed: {
      testing_support::ReplyDropper dropper(
          service.url(),
          [update](std::string_view method, std::string_view target) { return method == "POST" && target == update; },
          testing_support::ReplyDropper::When::AnyConnection, testing_support::ReplyDropper::Loses::Request);
      EXPECT_EQ(sync({}, dropper.url()).exitCode, 1);
      EXPECT_EQ(dropper.dropped(), 1);
      break;
    }
  }
  if (HasFatalFailure()) return;
  ASSERT_EQ(tasks.noteCount(id), 2u);
  if (GetParam().taskFileRefused) {
    EXPECT_EQ(sync().exitCode, 1);
    ASSERT_EQ(tasks.noteCount(id), 2u) << "the note of More.md added again";
    writeFile(alpha(), alphaAsPulled);
    appendLine(alpha(), "u1");
  }
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  ASSERT_EQ(tasks.noteCount(id), 2u) << "the note of More.md added again";
  EXPECT_EQ(note(id, 1), "More findings\nmine");
  if (GetParam().taskFileRefused) EXPECT_TRUE(description(id).ends_with("u1")) << description(id);
  EXPECT_NE(readFile(folder() / "More.md").find("\nid: " + kAdded + "\n"), std::string::npos);
  EXPECT_TRUE(readFile(folder() / "More.md").ends_with("\nMore findings\nmine")) << readFile(folder() / "More.md");
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncAdoptedNoteUpdate,
                         testing::Values(AdoptedRow{"KilledWithTheReplyHeld", AdoptedCut::Killed},
                                         AdoptedRow{"Gateway504AfterTheWrite", AdoptedCut::Gateway504},
                                         AdoptedRow{"ConnectionClosedBeforeTheWrite", AdoptedCut::ConnectionClosed},
                                         AdoptedRow{"KilledBesideARefusedTaskFile", AdoptedCut::Killed, true}),
                         [](const testing::TestParamInfo<AdoptedRow>& info) { return std::string(info.param.name); });

// A new task file whose pass was killed with the reply to its creation
// held, a line u1 added to it, and a pass killed at the read before that
// line goes out, after it saved its state for Alpha's change: the file took
// the task's id but the service never took u1, so a colleague's edit of the
// task meets it as a conflict, and no pass pulls the edit over the line.
TEST_F(LocalSyncParts, ALineAddedToANewTaskBeforeItsCreationWasSettledIsNeverPulledOver) {
  const std::string alphaID = alphaPulled(Stamps::WholeSeconds);
  const fs::path beta = folder() / "Beta.md";
  writeFile(beta, "---\ntitle: Beta\n---\n\nb0\n");
  killWhileHeld("POST", "/api/v1/todolist", SIGKILL, [this](const RecordedRequest& r) { return tasks.create(r); },
                [this] { return tasks.countTitled("Beta") == 1; });
  if (HasFatalFailure()) return;
  const std::string betaID = tasks.all().back()["id"];
  appendLine(beta, "u1");
  appendLine(alpha(), "a1");
  auto read = std::make_shared<std::atomic<bool>>(false);
  killWhileHeld("GET", "/api/v1/todolist/" + betaID, SIGKILL,
                [this, betaID, read](const RecordedRequest&) {
                  read->store(true);
                  return Reply::json(200, tasks.task(betaID).dump());
                },
                [read] { return read->load(); });
  if (HasFatalFailure()) return;
  ASSERT_TRUE(description(alphaID).ends_with("a1")) << "Alpha's change went out first";
  ASSERT_NE(readFile(beta).find("\nid: " + betaID + "\n"), std::string::npos) << readFile(beta);
  ASSERT_EQ(description(betaID), "b0");
  tasks.set(betaID, "description", "b0\n\nc1");

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
  EXPECT_NE(next.out.find("1 conflicts detected:\n  Beta.md\n"), std::string::npos) << next.out;
  EXPECT_NE(readFile(beta).find("\nu1\n"), std::string::npos) << readFile(beta);
  EXPECT_EQ(description(betaID), "b0\n\nc1");

  RunResult kept = sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  EXPECT_TRUE(description(betaID).ends_with("\nu1")) << description(betaID);
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

// Where a pass of the last release over Alpha's change (a body line, a
// note line, a note added) ended: killed while the reply to its task update
// or to its note's update was held, or with the task update's reply lost.
enum class LastReleaseEnd { KilledAtTheTaskUpdate, KilledAtTheNoteUpdate, TaskUpdateReplyLost };

struct LastReleaseRow {
  const char* name;
  LastReleaseEnd end;
};

class LocalSyncLastReleaseWithSteps : public LocalSyncParts, public testing::WithParamInterface<LastReleaseRow> {
 protected:
  // Puts the state in the form that release left: its entry holds what it
  // sent, its steps and its echo over the version it read before the pass
  // added its note (`pulled`); the task's record is that version with the
  // note; the note's creation is settled. Without its reply the update
  // left an entry of the task's fields alone, whose echo is its only step.
  void asTheLastReleaseLeftIt(const std::string& id, const nlohmann::json& pulled, bool replyLost) {
    const fs::path path = folder() / ".qv-sync-state.json";
    auto state = nlohmann::json::parse(readFile(path));
    const nlohmann::json now = tasks.task(id);
    nlohmann::json fields = pulled;
    fields["description"] = now["description"];
    nlohmann::json recorded = pulled;
    for (const auto& n : now["notes"]) {
      if (n["id"] == kAdded) recorded["notes"].push_back(n);
    }
    ASSERT_EQ(recorded["notes"].size(), 2u) << now;
    ASSERT_EQ(state["updating"].size(), 1u) << state;
    nlohmann::json& entry = state["updating"][0];
    entry.erase("base");
    entry.erase("values");
    if (replyLost) {
      entry["notes"] = nlohmann::json::object();
      for (auto it = entry["files"].begin(); it != entry["files"].end();) {
        it = it.key() == "Alpha.md" ? std::next(it) : entry["files"].erase(it);
      }
      entry["echo"] = digestOf(fields);
    } else {
      entry["steps"] = nlohmann::json::array({digestOf(fields)});
      entry["echo"] = digestOf(fields, kNote, "Findings\nmine");
    }
    state["tasks"][id][1] = digestOf(recorded);
    nlohmann::json creating = nlohmann::json::array();
    for (const auto& c : state["creating"]) {
      if (c["kind"] != "note") creating.push_back(c);
    }
    state["creating"] = creating;
    writeFile(path, state.dump());
  }
};

// An upgrade over what the last release left settles: the next pass, with
// a body line added since, sends what was not sent, without a conflict.
TEST_P(LocalSyncLastReleaseWithSteps, ItsEntryIsSettledByTheRule) {
  const std::string id = alphaPulled();
  const nlohmann::json pulled = tasks.task(id);
  changeAlpha(id);
  const std::string task = "/api/v1/todolist/" + id;
  auto post = [this](const RecordedRequest& r) { return tasks.post(r); };
  if (GetParam().end == LastReleaseEnd::KilledAtTheNoteUpdate) {
    killWhileHeld("POST", task + "/notes/" + kNote, SIGKILL, post, [&] { return note(id, 0) == "Findings\nmine"; });
  } else {
    killWhileHeld("POST", task, SIGKILL, post, [&] { return description(id).ends_with("u1"); });
  }
  if (HasFatalFailure()) return;
  ASSERT_EQ(tasks.noteCount(id), 2u);
  asTheLastReleaseLeftIt(id, pulled, GetParam().end == LastReleaseEnd::TaskUpdateReplyLost);
  if (HasFatalFailure()) return;
  bodyLinePushedWithTheRest(id);
}

// The guard: a colleague's edit of the note the entry had not sent is still
// a conflict.
TEST_F(LocalSyncLastReleaseWithSteps, AColleaguesNoteEditBesideItsEntryIsAConflict) {
  const std::string id = alphaPulled();
  const nlohmann::json pulled = tasks.task(id);
  changeAlpha(id);
  killWhileHeld("POST", "/api/v1/todolist/" + id, SIGKILL, [this](const RecordedRequest& r) { return tasks.post(r); },
                [&] { return description(id).ends_with("u1"); });
  if (HasFatalFailure()) return;
  asTheLastReleaseLeftIt(id, pulled, false);
  if (HasFatalFailure()) return;
  tasks.setNote(id, 0, "Findings\ntheirs");
  appendLine(alpha(), "u2");
  stopsOnAConflict(id);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LocalSyncLastReleaseWithSteps,
    testing::Values(LastReleaseRow{"KilledAtTheTaskUpdate", LastReleaseEnd::KilledAtTheTaskUpdate},
                    LastReleaseRow{"KilledAtTheNoteUpdate", LastReleaseEnd::KilledAtTheNoteUpdate},
                    LastReleaseRow{"TaskUpdateReplyLost", LastReleaseEnd::TaskUpdateReplyLost}),
    [](const testing::TestParamInfo<LastReleaseRow>& info) { return std::string(info.param.name); });

}  // namespace local_sync_parts_e2e_test

namespace local_sync_parts_e2e_test {

// What the user sends and then takes back: Alpha's status, or its note.
enum class TakenBack { Status, Note };
// How the pass that sent it ends without seeing the outcome: killed while
// the service, which applied it, holds the reply; killed while the request
// waits at the service, which then never applies it; or its reply lost and
// the read after it too, so the pass ends without knowing.
enum class Unseen { Sigkill, Sigterm, SigkillNeverApplied, ReplyAndReadBackLost };

struct LastWordRow {
  const char* name;
  TakenBack what;
  Unseen how;
  std::vector<std::string> flags;  // of the pass after the user took it back
};
void PrintTo(const LastWordRow& row, std::ostream* os) { *os << row.name; }

class LocalSyncLastWord : public LocalSyncParts, public testing::WithParamInterface<LastWordRow> {};

// The user sends a change whose outcome the pass never sees, then puts the
// proven value back in the file, byte for byte as it was pulled. That file
// is newer than what was sent: the next pass sends it where the service
// took what was sent, the service ends with the proven value again, the
// file keeps it, nothing is in conflict, and the pass after that has
// nothing to read or send.
TEST_P(LocalSyncLastWord, TheProvenValuePutBackAfterAnUnseenSendIsSent) {
  const auto& row = GetParam();
  const std::string id = alphaPulled();
  const bool status = row.what == TakenBack::Status;
  const fs::path file = status ? alpha() : alphaNote();
  const std::string proven = readFile(file);
  if (status) {
    const std::size_t at = proven.find("\nstatus: todo\n");
    ASSERT_NE(at, std::string::npos) << proven;
    writeFile(file, proven.substr(0, at) + "\nstatus: pending\n" + proven.substr(at + 14));
  } else {
    writeFile(file, "---\nid: " + kNote + "\ntask_id: " + id + "\n---\n\nFindings\nmine\n");
  }
  const std::string target = "/api/v1/todolist/" + id + (status ? "" : "/notes/" + kNote);
  auto held = [&] { return status ? tasks.task(id)["status"] == "pending" : note(id, 0) == "Findings\nmine"; };
  if (row.how == Unseen::ReplyAndReadBackLost) {
    auto sent = std::make_shared<std::atomic<bool>>(false);
    const std::string read = "/api/v1/todolist/" + id;
    testing_support::ReplyDropper dropper(service.url(), [&, sent](std::string_view method, std::string_view at) {
      if (method == "POST" && at == target) return sent->exchange(true), true;
      return *sent && method == "GET" && at == read;
    }, testing_support::ReplyDropper::When::AnyConnection);
    (void)sync({}, dropper.url());
    ASSERT_GE(dropper.dropped(), 2);
  } else if (row.how == Unseen::SigkillNeverApplied) {
    auto killed = std::make_shared<std::atomic<bool>>(false);
    service.on("POST", target).respond([killed](const RecordedRequest&) {
      eventually([&] { return killed->load(); });
      return Reply::json(503, R"({"message":"gone away"})");
    });
    BackgroundQv pass = start();
    ASSERT_TRUE(eventually([&] { return !service.requestsFor("POST", target).empty(); })) << pass.err();
    pass.signal(SIGKILL);
    ASSERT_EQ(pass.wait().signal, SIGKILL) << pass.out();
    killed->store(true);
    service.on("POST", target).respond([this](const RecordedRequest& r) { return tasks.post(r); });
  } else {
    killWhileHeld("POST", target, row.how == Unseen::Sigkill ? SIGKILL : SIGTERM,
                  [this](const RecordedRequest& r) { return tasks.post(r); }, held);
    if (HasFatalFailure()) return;
  }
  const bool applied = row.how != Unseen::SigkillNeverApplied;
  ASSERT_EQ(held(), applied);
  writeFile(file, proven);
  RunResult next = sync(row.flags);
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  // Fields the service already holds are not sent; a note is sent as its
  // file says.
  EXPECT_EQ(next.out, applied || !status ? "\nSync complete: 1 pushed\n" : "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(tasks.task(id)["status"], "todo");
  EXPECT_EQ(note(id, 0), "Findings");
  EXPECT_EQ(readFile(file), proven);
  service.clearRequests();
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_TRUE(service.requestsFor("GET", "/api/v1/todolist/" + id).empty());
  EXPECT_EQ(tasks.task(id)["status"], "todo");
  EXPECT_EQ(note(id, 0), "Findings");
  EXPECT_EQ(readFile(file), proven);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, LocalSyncLastWord,
    testing::Values(LastWordRow{"StatusSigterm", TakenBack::Status, Unseen::Sigterm, {}},
                    LastWordRow{"StatusSigkillThenPushOnly", TakenBack::Status, Unseen::Sigkill, {"--push"}},
                    LastWordRow{"StatusReplyAndReadBackLost", TakenBack::Status, Unseen::ReplyAndReadBackLost, {}},
                    LastWordRow{"StatusNeverApplied", TakenBack::Status, Unseen::SigkillNeverApplied, {}},
                    LastWordRow{"NoteSigterm", TakenBack::Note, Unseen::Sigterm, {}},
                    LastWordRow{"NoteSigkillThenPushOnly", TakenBack::Note, Unseen::Sigkill, {"--push"}},
                    LastWordRow{"NoteReplyAndReadBackLost", TakenBack::Note, Unseen::ReplyAndReadBackLost, {}},
                    LastWordRow{"NoteNeverApplied", TakenBack::Note, Unseen::SigkillNeverApplied, {}}),
    [](const testing::TestParamInfo<LastWordRow>& info) { return std::string(info.param.name); });

// A new note file whose pass was killed with the reply to the note's
// addition held, a line u2 added to it, and a colleague's edit of its
// task's body: the next pass finds the note made, sends u2 to it and pulls
// the body, and the note's file keeps u2 (the query listed the note before
// the update), so the user's next line goes out beside it.
class LocalSyncAdoptedNote : public LocalSyncParts, public testing::WithParamInterface<const char*> {};

TEST_P(LocalSyncAdoptedNote, KeepsTheLineItWasUpdatedWithWhenItsTaskIsPulled) {
  const std::string id = alphaPulled();
  const fs::path more = folder() / "More.md";
  writeFile(more, "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  killWhileHeld("POST", "/api/v1/todolist/" + id + "/notes", SIGTERM,
                [this](const RecordedRequest& r) { return tasks.post(r); },
                [this, id] { return tasks.noteCount(id) == 2; });
  if (HasFatalFailure()) return;
  appendLine(more, "u2");
  tasks.set(id, "description", "v0\n\ntheirs");
  std::vector<std::string> flags;
  if (*GetParam() != '\0') flags.push_back(GetParam());
  RunResult adopted = sync(flags);
  EXPECT_EQ(adopted.exitCode, 0) << testing::PrintToString(adopted);
  EXPECT_EQ(adopted.out, "\nSync complete: 1 note added, 1 pulled\n");
  ASSERT_EQ(tasks.noteCount(id), 2u);
  EXPECT_EQ(note(id, 1), "More findings\n\nu2");
  EXPECT_TRUE(readFile(more).ends_with("\nMore findings\n\nu2")) << readFile(more);
  EXPECT_TRUE(readFile(alpha()).ends_with("\nv0\n\ntheirs")) << readFile(alpha());
  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  appendLine(more, "u3");
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  EXPECT_EQ(note(id, 1), "More findings\n\nu2\nu3");
}

INSTANTIATE_TEST_SUITE_P(Parts, LocalSyncAdoptedNote, testing::Values("", "--keep-local"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param == '\0' ? "Plain" : "KeepLocal");
                         });

}  // namespace local_sync_parts_e2e_test
