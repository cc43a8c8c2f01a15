// The flows that leave the list: a record's detail, a board as kanban, and a
// task edited or created in the user's editor.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/service_client.h"
#include "model_driver.h"
#include "support/env_guard.h"
#include "support/fake_service.h"
#include "sys/sha256.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace flows_test {

namespace fs = std::filesystem;
using tui::appView;

const std::string kTaskID = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kTaskJSON = R"({"id":")" + kTaskID +
                              R"(","title":"Write report","status":"todo","tags":["a"],"deadline":"2024-06-30T10:00:00Z","description":"Body"})";

class Flows : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TMPDIR", tmp.path().string());
    env.set("EDITOR", "my-editor --wait");
    auto& s = home.service;
    s.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + kTaskJSON + "]}");
    s.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    s.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    s.on("POST", "/api/v1/todolist").replyJSON(200, kTaskJSON);
    s.on("GET", "/api/v1/kanban/boards")
        .replyJSON(200, R"({"owned_boards":[{"id":"board-0001-x","name":"Ops","columns":[{"name":"Todo","query":"q"}]}],"shared_boards":[]})");
    s.on("GET", "/api/v1/kanban/boards/board-0001-x")
        .replyJSON(200, R"({"id":"board-0001-x","name":"Ops","columns":[{"name":"Todo","query":"q"}]})");
    s.on("POST", "/api/v1/kanban/boards/board-0001-x/query")
        .replyJSON(200, R"({"data":[)" + kTaskJSON + R"(],"total":4,"page":1})");
  }

  tui_testing::Driver started(config::Selection selection = {}) {
    auto model = tui::New("v", std::move(selection));
    EXPECT_TRUE(model.has_value());
    tui_testing::Driver d(std::move(*model));
    d.start();
    return d;
  }

  std::vector<testing_support::RecordedRequest> updates() const {
    return home.service.requestsFor("POST", "/api/v1/todolist/" + kTaskID);
  }

  // The file the editor was handed, from its command line.
  static std::string editedFile(const tui::Cmd& cmd) {
    const std::string& line = cmd.argv().at(2);
    auto start = line.find('\'');
    return line.substr(start + 1, line.size() - start - 2);
  }

  static void overwrite(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::trunc);
    out << content;
  }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  // The task's document as the editor is handed it; the editor is closed
  // without a save.
  static std::string taskDocument(tui_testing::Driver& d) {
    d.key("e");
    const std::string text = readAll(editedFile(d.handOvers.back()));
    d.send(d.handOvers.back().finish(util::fail("exit status 1")));
    return text;
  }

  // Where the text a kept edit started from stays: beside it.
  static std::string baseOf(const std::string& kept) { return kept + ".base"; }

  // Where kept edits stay: a private folder in the user's home.
  fs::path keptFolder() const { return home.home.path() / ".config/qv/edits"; }

  // The kept edit a status line names.
  static std::string keptIn(const std::string& status) {
    const std::string marker = "(the edit is kept in ";
    const auto at = status.find(marker);
    if (at == std::string::npos) return "";
    const auto start = at + marker.size();
    return status.substr(start, status.find_first_of(";)", start) - start);
  }

  // The kept texts in the folder, their bases left out.
  std::vector<std::string> keptFiles() const {
    std::vector<std::string> files;
    if (!fs::exists(keptFolder())) return files;
    for (const auto& entry : fs::directory_iterator(keptFolder()))
      if (entry.path().extension() == ".md") files.push_back(entry.path().string());
    return files;
  }

  // Saves `text` from the editor opened last, a save the service refuses:
  // the kept edit the status line names.
  static std::string keptAfterSaving(tui_testing::Driver& d, const std::string& text) {
    overwrite(editedFile(d.handOvers.back()), text);
    d.send(d.handOvers.back().finish({}));
    return keptIn(d.model.statusMsg);
  }

  // The status line after a kept edit was closed as it was handed over.
  static std::string closedUnchanged(const std::string& kept) {
    return "Error: the editor was closed without a change, so nothing was sent; the edit kept in " + kept +
           " stays: remove that file to drop it";
  }

  // The document without its comment lines: what a user who takes the
  // service's values in a conflict leaves.
  static std::string withoutCommentLines(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("#")) out += line + "\n";
    return out;
  }

  // The edit key in `d`, the title typed over, and a save the service
  // refuses: the text typed, and where it is kept (empty when it is not).
  struct Retitled {
    std::string typed, kept;
  };
  Retitled keptRetitle(tui_testing::Driver& d) {
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
    d.key("e");
    Retitled out;
    out.typed = replaced(readAll(editedFile(d.handOvers.back())), "title: Write report", "title: Hours of typing");
    out.kept = keptAfterSaving(d, out.typed);
    return out;
  }

  // keptRetitle in a run that has ended since; the service takes saves again.
  Retitled keptByAnEarlierRun() {
    Retitled edit;
    {
      auto first = started();
      edit = keptRetitle(first);
      EXPECT_FALSE(edit.kept.empty()) << first.model.statusMsg;
    }
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.clearRequests();
    return edit;
  }

  // The editor `d` opened last on the kept edit `kept` is saved as it is: the
  // save goes through, sends `body`, and the kept edit goes.
  void expectSavedWhole(tui_testing::Driver& d, const std::string& kept, const std::string& body) {
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].body, body);
    EXPECT_TRUE(fs::is_empty(keptFolder()));
  }

  // "Task updated" after a save of the kept edit `kept`.
  static std::string updatedFrom(const std::string& kept) { return "Task updated from the edit kept in " + kept + "."; }

  // An editor that saved the file anew, readable by all.
  static void saveReadableByAll(const std::string& path, const std::string& content) {
    overwrite(path, content);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  }

  // The typed text stays in `path`, which only the user can read.
  static void expectKeptPrivately(const std::string& path, const std::string& typed) {
    ASSERT_TRUE(fs::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), typed);
  }

  // An edit as the previous version kept it: filed by the digest of the
  // context's name and the task, its base beside it, both private.
  std::string plantEarlier(const std::string& context, const std::string& text, const std::string& base) {
    auto key = sys::FileKey(context + "\n" + kTaskID);
    EXPECT_TRUE(key.has_value());
    fs::create_directories(keptFolder());
    fs::permissions(keptFolder(), fs::perms::owner_all);
    const std::string earlier = (keptFolder() / (key.value_or("") + "-a1b2c3.md")).string();
    for (const auto& [file, content] : {std::pair{earlier, text}, std::pair{baseOf(earlier), base}}) {
      overwrite(file, content);
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    return earlier;
  }

  // How the service refuses a save, and the reason the user is shown.
  struct Refusal {
    int status;
    std::string reply, reason;
  };
  inline static const std::vector<Refusal> kRefusals = {
      {500, R"({"error":"database down"})", "API error: database down"},
      {401, R"({"message":"token expired"})", "API error: token expired"},
  };

  testing_support::LoggedInHome home;
  testing_support::TempHome tmp;
  testing_support::EnvGuard env;
};

TEST_F(Flows, DescribeShowsTheTaskAndBackReturnsToTheList) {
  auto d = started();
  d.key("d");
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.model.detailTaskID(), kTaskID);
  EXPECT_EQ(d.model.screens.detail()->detail.title(), "Write report");
  const std::string frame = d.frame();
  EXPECT_NE(frame.find("Tasks(1)"), std::string::npos);
  EXPECT_NE(frame.find("2024-06-30 10:00"), std::string::npos);
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.detailTaskID(), "");
}

TEST_F(Flows, AFailedFetchKeepsTheViewAndShowsTheError) {
  home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(404, R"({"message":"task not found"})");
  auto d = started();
  d.key("enter");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: API error: task not found"));
}

TEST_F(Flows, EditingHandsAPrivateFileToTheEditorAndSendsTheChange) {
  auto d = started();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  const tui::Cmd cmd = d.handOvers.back();
  ASSERT_EQ(cmd.argv().size(), 3u);
  EXPECT_EQ(cmd.argv()[0], "sh");
  EXPECT_EQ(cmd.argv()[1], "-c");
  const std::string path = editedFile(cmd);
  EXPECT_EQ(cmd.argv()[2], "my-editor --wait '" + path + "'");
  EXPECT_EQ(fs::path(path).parent_path(), tmp.path());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  overwrite(path, "---\nid: " + kTaskID + "\ntitle: Write the report\nstatus: done\ndeadline: 2024-07-01\n---\nBody\n");
  d.send(cmd.finish({}));
  EXPECT_EQ(d.model.statusMsg, "Task updated.");
  ASSERT_EQ(updates().size(), 1u);
  // Only what the user changed: the body and the tags are as they were given.
  EXPECT_EQ(updates()[0].body, R"({"title":"Write the report","status":"done","deadline":"2024-07-01T00:00:00Z"})");
  EXPECT_FALSE(fs::exists(path));
  // The list reloads after the save.
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/todolist").size(), 2u);
}

TEST_F(Flows, AnEditorThatFailsSendsNothingAndLeavesNoFile) {
  auto d = started();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  const std::string path = editedFile(d.handOvers.back());
  d.send(d.handOvers.back().finish(util::fail("exit status 1")));
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Editor: exit status 1"));
  EXPECT_TRUE(updates().empty());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Flows, AFileThatCannotBeMadeIsAnEditorErrorAndNothingRuns) {
  env.set("TMPDIR", (tmp.path() / "missing").string());
  auto d = started();
  for (const std::string key : {"e", "n"}) {
    d.key(key);
    EXPECT_TRUE(d.handOvers.empty()) << key;
    EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Editor: failed to create temp file: No such file or directory"))
        << key;
  }
  EXPECT_TRUE(updates().empty());
}

// The document holds one value a line: a line break would cut the value and
// carry the rest into other keys or the description, so a save the user made
// no change in would rewrite the task. Such a task never reaches the editor.
TEST_F(Flows, ATaskWhoseOneLineValueHoldsALineBreakIsNotHandedToTheEditor) {
  struct Case {
    std::string fields, field;
  };
  const std::vector<Case> cases = {
      {R"("title":"Release notes\n---\nstatus: done","status":"todo")", "the task's title"},
      {R"("title":"Two\r\nlines","status":"todo")", "the task's title"},
      {R"("title":"Plain","status":"in\nreview")", "the task's status"},
      {R"("title":"Plain","status":"todo","tags":["ok","two\nlines"])", "one of the task's tags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID)
        .replyJSON(200, R"({"id":")" + kTaskID + R"(",)" + c.fields + R"(,"description":"The real description."})");
    auto d = started();
    d.key("e");
    EXPECT_TRUE(d.handOvers.empty());
    EXPECT_EQ(d.model.statusMsg,
              tui::errorStyle.Render("Editor: " + c.field +
                                     " holds a line break, which the task document cannot keep; nothing was opened"));
    EXPECT_TRUE(updates().empty());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

TEST_F(Flows, AnEditFromTheDetailReloadsTheShownTask) {
  auto d = started();
  d.key("d");
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  overwrite(editedFile(d.handOvers.back()), "---\ntitle: Write report\nstatus: done\n---\nBody\n");
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, "Task updated.");
  // The detail, the edit, the task read again before the save, the reload.
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/todolist/" + kTaskID).size(), 4u);
  EXPECT_EQ(d.model.screens.top(), appView::detail);
}

TEST_F(Flows, ASaveWithoutAChangeSendsNothingAndSaysSo) {
  auto d = started();
  d.key("d");
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  const std::string path = editedFile(d.handOvers.back());
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: no changes to apply"));
  EXPECT_TRUE(updates().empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/todolist/" + kTaskID).size(), 2u);  // detail, edit
}

// The service refuses the save: what the user typed stays in the file, which
// only the user can read, until a later save of the task goes through.
TEST_F(Flows, ARefusedSaveKeepsTheEditUntilTheTaskIsSaved) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.status);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(c.status, c.reply);
    auto d = started();
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string path = editedFile(d.handOvers.back());
    const std::string typed = "---\ntitle: Hours of typing\nstatus: todo\n---\nA long careful body\n";
    saveReadableByAll(path, typed);
    d.send(d.handOvers.back().finish({}));

    EXPECT_EQ(updates().size(), 1u);
    EXPECT_NE(d.model.statusMsg.find("Error: failed to update task: "), std::string::npos) << d.model.statusMsg;
    EXPECT_NE(d.model.statusMsg.find(c.reason), std::string::npos) << d.model.statusMsg;
    const std::string kept = keptIn(d.model.statusMsg);
    EXPECT_EQ(fs::path(kept).parent_path(), keptFolder()) << d.model.statusMsg;
    expectKeptPrivately(kept, typed);
    EXPECT_FALSE(fs::exists(path));

    // The next save of the task goes through: the kept edit goes with it.
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    const std::string second = editedFile(d.handOvers.back());
    overwrite(second, typed);
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_TRUE(fs::is_empty(keptFolder()));
    home.service.clearRequests();
  }
}

// The edit key on a task whose save was refused opens the kept text, saying
// so, not the service's version: a save of it that changes only the status
// still sends what was typed before the refusal, since that differs from
// what the service holds, and only that save's success removes the file.
TEST_F(Flows, TheNextEditOpensTheKeptEditAndItsSaveSendsWhatWasTyped) {
  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
  auto d = started();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  const std::string typed = readAll(editedFile(d.handOvers.back()));
  const std::string retitled = replaced(replaced(typed, "title: Write report", "title: Hours of typing"), "Body\n",
                                        "A long careful body\n");
  overwrite(editedFile(d.handOvers.back()), retitled);
  d.send(d.handOvers.back().finish({}));
  const std::string kept = keptIn(d.model.statusMsg);
  ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
  home.service.clearRequests();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 2u);
  EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
  const std::string second = editedFile(d.handOvers.back());
  EXPECT_NE(second, kept);
  EXPECT_EQ(readAll(second), retitled);
  // The editor closed without a save: nothing is sent, the kept edit stays.
  d.send(d.handOvers.back().finish(util::fail("exit status 1")));
  EXPECT_TRUE(updates().empty());
  expectKeptPrivately(kept, retitled);

  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 3u);
  const std::string third = editedFile(d.handOvers.back());
  EXPECT_EQ(readAll(third), retitled);
  overwrite(third, replaced(retitled, "status: todo", "status: done"));
  d.send(d.handOvers.back().finish({}));
  // The notice of the kept edit stays readable once the editor is done.
  EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_EQ(updates()[0].body, R"({"title":"Hours of typing","description":"A long careful body","status":"done"})");
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_TRUE(fs::is_empty(keptFolder()));

  // Done with: the next edit opens the service's version again.
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 4u);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
  EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
}

// A colleague changes the description after the refusal. The kept text still
// holds the description the user saw first and never touched: a save of it
// sends only what differs from the text it started from, so the colleague's
// change stands. Refused again, the edit keeps that first base. A kept edit
// without its base (one kept before bases were) has only the service's
// record to go by, and sends what differs from it.
TEST_F(Flows, ASaveOfTheKeptEditSendsWhatDiffersFromTheTextItStartedFrom) {
  struct Case {
    const char* name;
    bool withoutBase;
    bool refusedAgain;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"with its base", false, false, R"({"title":"Hours of typing"})"},
      {"without its base", true, false, R"({"title":"Hours of typing","description":"Body"})"},
      {"refused again", false, true, R"({"title":"Hours of typing","status":"done"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
    auto d = started();
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string service = readAll(editedFile(d.handOvers.back()));
    overwrite(editedFile(d.handOvers.back()), replaced(service, "title: Write report", "title: Hours of typing"));
    d.send(d.handOvers.back().finish({}));
    const std::string kept = keptIn(d.model.statusMsg);
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;
    expectKeptPrivately(baseOf(kept), service);

    home.service.on("GET", "/api/v1/todolist/" + kTaskID)
        .replyJSON(200, replaced(kTaskJSON, R"("description":"Body")", R"("description":"Colleague's words")"));
    if (c.withoutBase) fs::remove(baseOf(kept));
    if (c.refusedAgain) {
      d.key("e");
      ASSERT_EQ(d.handOvers.size(), 2u);
      const std::string handed = editedFile(d.handOvers.back());
      overwrite(handed, replaced(readAll(handed), "status: todo", "status: done"));
      d.send(d.handOvers.back().finish({}));
      ASSERT_NE(d.model.statusMsg.find("(the edit is kept in " + kept + ")"), std::string::npos) << d.model.statusMsg;
      expectKeptPrivately(baseOf(kept), service);
    }

    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.clearRequests();
    d.key("e");
    EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
    d.send(d.handOvers.back().finish({}));  // saved as it was opened
    EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].body, c.sent);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_TRUE(fs::is_empty(keptFolder()));
  }
}

// A kept edit refused again keeps the newer text in its place; one the user
// removed is forgotten, and the edit key opens the service's version.
TEST_F(Flows, AKeptEditRefusedAgainStaysInItsPlaceAndOneRemovedIsForgotten) {
  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
  auto d = started();
  d.key("e");
  const std::string service = readAll(editedFile(d.handOvers.back()));
  overwrite(editedFile(d.handOvers.back()), replaced(service, "title: Write report", "title: First try"));
  d.send(d.handOvers.back().finish({}));
  const std::string kept = keptIn(d.model.statusMsg);
  ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 2u);
  const std::string again = replaced(service, "title: Write report", "title: Second try");
  overwrite(editedFile(d.handOvers.back()), again);
  d.send(d.handOvers.back().finish({}));
  EXPECT_NE(d.model.statusMsg.find("(the edit is kept in " + kept + ")"), std::string::npos) << d.model.statusMsg;
  expectKeptPrivately(kept, again);
  // The kept text and what it started from, nothing else.
  expectKeptPrivately(baseOf(kept), service);
  EXPECT_EQ(std::distance(fs::directory_iterator(keptFolder()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // A kept edit that cannot be read opens nothing: a save of the service's
  // version would settle the kept text unseen.
  fs::remove(kept);
  fs::create_directory(kept);
  d.key("e");
  EXPECT_EQ(d.handOvers.size(), 2u);
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: cannot use the edit kept in " + kept +
                                                      ": it is a folder; remove it, and e opens the service's version"));

  fs::remove(kept);
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 3u);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), service);
  EXPECT_EQ(d.model.statusMsg.find("Opening the edit kept"), std::string::npos) << d.model.statusMsg;
  EXPECT_TRUE(keptFiles().empty());
  // What the removed text started from goes with it.
  EXPECT_FALSE(fs::exists(baseOf(kept)));
}

// A save that did not start from the kept text (an editor opened while the
// refused save was still on its way) settles the kept edit only when it
// holds everything the kept text would send.
TEST_F(Flows, ASaveFromTheServicesVersionRemovesAKeptEditOnlyWhenItHoldsIt) {
  struct Case {
    const char* name;
    std::string saved;
    bool keptGoes;
    // Set: a colleague set the status to this before the second editor
    // opened, so the kept text's untouched status is not one of its changes.
    std::string colleaguesStatus;
  };
  const std::string typed = "---\ntitle: Hours of typing\nstatus: todo\n---\nA long careful body\n";
  const std::vector<Case> cases = {
      {"only the status", "---\ntitle: Write report\nstatus: done\n---\nBody\n", false, ""},
      {"the title but not the body", "---\ntitle: Hours of typing\nstatus: done\n---\nBody\n", false, ""},
      {"all that was typed", "---\ntitle: Hours of typing\nstatus: done\n---\nA long careful body\n", true, ""},
      {"all that was typed, a colleague's status left as it is",
       "---\ntitle: Hours of typing\nstatus: review\n---\nA long careful body\n", true, "review"},
      {"a colleague's status but not the body", "---\ntitle: Hours of typing\nstatus: review\n---\nBody\n", false,
       "review"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
    auto d = started();
    d.key("e");
    if (!c.colleaguesStatus.empty())
      home.service.on("GET", "/api/v1/todolist/" + kTaskID)
          .replyJSON(200, replaced(kTaskJSON, R"("status":"todo")", R"("status":")" + c.colleaguesStatus + R"(")"));
    d.key("e");  // a second editor, opened before the first one's save was refused
    ASSERT_EQ(d.handOvers.size(), 2u);
    overwrite(editedFile(d.handOvers[0]), typed);
    d.send(d.handOvers[0].finish({}));
    const std::string kept = keptIn(d.model.statusMsg);
    ASSERT_TRUE(fs::exists(kept)) << d.model.statusMsg;

    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    overwrite(editedFile(d.handOvers[1]), c.saved);
    d.send(d.handOvers[1].finish({}));
    EXPECT_EQ(d.model.statusMsg, "Task updated.");
    EXPECT_EQ(fs::exists(kept), !c.keptGoes);
    EXPECT_EQ(fs::exists(baseOf(kept)), !c.keptGoes);
    EXPECT_EQ(keptFiles().empty(), c.keptGoes);
    fs::remove(kept);
    fs::remove(baseOf(kept));
    home.service.clearRequests();
  }
}

// Two UIs open one kept edit. The other UI's save is refused and keeps its
// text there; this UI's save then takes the kept edit for the one it opened
// only while the file holds what it read then: whatever this save comes to
// (sent, refused, or emptied to nothing to send), the other's text stays
// where it was kept, and the status line says so. A kept edit rewritten
// behind the UI's back is the same.
TEST_F(Flows, TwoUIsOnOneKeptEditNeverLoseTheOthersText) {
  enum class Other { uiRefused, fileRewritten };
  enum class Ends { sent, refused, nothingToSend };
  struct Case {
    const char* name;
    Other other;
    Ends ends;
  };
  const std::vector<Case> cases = {
      {"the other UI refused, this one sent", Other::uiRefused, Ends::sent},
      {"the other UI refused, this one refused too", Other::uiRefused, Ends::refused},
      {"the other UI refused, this one emptied", Other::uiRefused, Ends::nothingToSend},
      {"the file rewritten, this one sent", Other::fileRewritten, Ends::sent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [typed, kept] = keptByAnEarlierRun();
    ASSERT_FALSE(kept.empty());
    const std::string theirs = replaced(typed, "title: Hours of typing", "title: The other UI's words");

    auto mine = started();
    mine.key("e");
    ASSERT_EQ(mine.handOvers.size(), 1u);
    ASSERT_EQ(mine.model.statusMsg, "Opening the edit kept in " + kept);
    if (c.other == Other::uiRefused) {
      auto other = started();
      other.key("e");
      ASSERT_EQ(other.handOvers.size(), 1u);
      ASSERT_EQ(other.model.statusMsg, "Opening the edit kept in " + kept);
      home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
      ASSERT_EQ(keptAfterSaving(other, theirs), kept) << other.model.statusMsg;
    } else {
      overwrite(kept, theirs);
    }
    expectKeptPrivately(kept, theirs);

    home.service.on("POST", "/api/v1/todolist/" + kTaskID)
        .replyJSON(c.ends == Ends::refused ? 500 : 200, c.ends == Ends::refused ? R"({"error":"database down"})" : kTaskJSON);
    home.service.clearRequests();
    const std::string handed = editedFile(mine.handOvers.back());
    const std::string myText = c.ends == Ends::nothingToSend
                                   ? readAll(baseOf(kept))
                                   : replaced(readAll(handed), "status: todo", "status: done");
    overwrite(handed, myText);
    mine.send(mine.handOvers.back().finish({}));

    const std::string another = "another edit was kept in " + kept + " since this one opened, and it stays";
    switch (c.ends) {
      case Ends::sent:
        EXPECT_EQ(mine.model.statusMsg, "Task updated from the edit kept in " + kept + "; " + another + ".");
        ASSERT_EQ(updates().size(), 1u);
        EXPECT_EQ(updates()[0].body, R"({"title":"Hours of typing","status":"done"})");
        EXPECT_EQ(keptFiles(), std::vector<std::string>{kept});
        break;
      case Ends::refused: {
        const std::string mineKept = keptIn(mine.model.statusMsg);
        EXPECT_NE(mineKept, kept) << mine.model.statusMsg;
        EXPECT_NE(mine.model.statusMsg.find("(the edit is kept in " + mineKept + "; " + another + ")"),
                  std::string::npos)
            << mine.model.statusMsg;
        expectKeptPrivately(mineKept, myText);
        EXPECT_EQ(keptFiles().size(), 2u);
        break;
      }
      case Ends::nothingToSend:
        EXPECT_EQ(mine.model.statusMsg, tui::errorStyle.Render("Error: no changes to apply; " + another));
        EXPECT_TRUE(updates().empty());
        EXPECT_EQ(keptFiles(), std::vector<std::string>{kept});
        break;
    }
    expectKeptPrivately(kept, theirs);
    EXPECT_TRUE(fs::exists(baseOf(kept)));
    // Nothing is left aside.
    for (const auto& entry : fs::directory_iterator(keptFolder()))
      EXPECT_TRUE(entry.path().extension() == ".md" || entry.path().extension() == ".base") << entry.path();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    fs::remove_all(keptFolder());
  }
}

// The save of a kept edit is not saved over a colleague's change to a field
// the user changed too. A time-out after the service applied the save, then a
// colleague's line under the user's: the kept text lacks that line. A 500,
// then a colleague's retitle and tag. The edit key shows the service's values
// of those fields, the user's beside them in lines the reader skips, and
// measures the edit against that version from then on: a save sends what the
// user changes there and nothing over the colleague's values.
TEST_F(Flows, AKeptEditShowsAColleaguesChangeToAFieldTheUserChangedAndSendsNothingOverIt) {
  struct Edit {
    std::string from, to;
  };
  struct Case {
    const char* name;
    int refusal;
    std::vector<Edit> mine;        // the user's edit of the service's version
    std::vector<Edit> colleagues;  // the colleague's, of the task's JSON
    std::string changed;           // the fields the opening notice names
    std::string handed;            // the document the edit key hands the editor
    Edit next;                     // the user's edit of it
    std::string sent;
  };
  const std::string head = "---\nid: " + kTaskID + "\n";
  const std::string note = "# The values here are the service's; what you wrote is below. Make them\n"
                           "# what the task should hold, then save. Lines starting with # are not sent.\n";
  const std::vector<Case> cases = {
      {"a time-out the service applied, then a colleague's line",
       504,
       {{"Body\n", "Body\n- user: ship on Friday\n"}},
       {{R"("description":"Body")",
         R"("description":"Body\n- user: ship on Friday\n- colleague: QA signs off Thursday")"}},
       "description",
       head + "title: Write report\nstatus: todo\ntags: [a]\ndeadline: 2024-06-30\n"
              "# Changed on the service since this edit began: description.\n" +
           note + "# your description:\n#   Body\n#   - user: ship on Friday\n"
                  "---\nBody\n- user: ship on Friday\n- colleague: QA signs off Thursday\n",
       {"status: todo", "status: done"},
       R"({"status":"done"})"},
      {"a 500, then a colleague's retitle and tag",
       500,
       {{"title: Write report", "title: Hours of typing"}, {"tags: [a]", "tags: [a, mine]"}},
       {{R"("title":"Write report")", R"("title":"Colleague's title")"}, {R"("tags":["a"])", R"("tags":["a","theirs"])"}},
       "title, tags",
       head + "title: Colleague's title\nstatus: todo\ntags: [a, theirs]\ndeadline: 2024-06-30\n"
              "# Changed on the service since this edit began: title, tags.\n" +
           note + "# your title: Hours of typing\n# your tags: [a, mine]\n---\nBody\n",
       {"title: Colleague's title", "title: Hours of typing"},
       R"({"title":"Hours of typing"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(c.refusal, R"({"error":"no"})");
    auto d = started();
    d.key("e");
    std::string mine = readAll(editedFile(d.handOvers.back()));
    for (const auto& e : c.mine) mine = replaced(mine, e.from, e.to);
    const std::string kept = keptAfterSaving(d, mine);
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

    std::string theirs = kTaskJSON;
    for (const auto& e : c.colleagues) theirs = replaced(theirs, e.from, e.to);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, theirs);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.clearRequests();
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    EXPECT_EQ(d.model.statusMsg,
              "Opening the edit kept in " + kept + "; changed on the service since it began: " + c.changed +
                  " (both versions shown)");
    const std::string handed = readAll(editedFile(d.handOvers.back()));
    EXPECT_EQ(handed, c.handed);
    overwrite(editedFile(d.handOvers.back()), replaced(handed, c.next.from, c.next.to));
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].body, c.sent);
    EXPECT_TRUE(keptFiles().empty());
    home.service.clearRequests();
  }
}

// The user's editor is open while a colleague saves the same field: the save
// reads the task first, sends what the user alone changed, says which field
// changed on the service and keeps the edit; the next edit shows both.
TEST_F(Flows, AnEditLeftOpenWhileAColleagueSavesTheSameFieldDoesNotSaveOverIt) {
  struct Case {
    const char* name;
    std::string edit;  // the status line after the title, when the user changed it too
    std::string sent;  // empty: nothing
    std::string status;
  };
  const std::string said = "title changed on the service since this edit began, so it was not sent; e opens the edit "
                           "with the service's value in view (the edit is kept in ";
  const std::vector<Case> cases = {
      {"the title alone", "status: todo", "", "Error: " + said},
      {"the title and the status", "status: done", R"({"status":"done"})", "Task updated, but " + said},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    auto d = started();
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string service = readAll(editedFile(d.handOvers.back()));
    const std::string mine =
        replaced(replaced(service, "title: Write report", "title: My title"), "status: todo", c.edit);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID)
        .replyJSON(200, replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Their title")"));
    const std::string kept = keptAfterSaving(d, mine);
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;
    EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render(c.status + kept + ")"));
    ASSERT_EQ(updates().size(), c.sent.empty() ? 0u : 1u);
    if (!c.sent.empty()) {
      EXPECT_EQ(updates()[0].body, c.sent);
    }
    expectKeptPrivately(kept, mine);
    // What was sent is settled: the edit is measured from the version it made.
    expectKeptPrivately(baseOf(kept), replaced(service, "status: todo", c.edit));
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // The service holds what was sent.
    if (!c.sent.empty())
      home.service.on("GET", "/api/v1/todolist/" + kTaskID)
          .replyJSON(200, replaced(replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Their title")"),
                                   R"("status":"todo")", R"("status":"done")"));
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    const std::string handed = readAll(editedFile(d.handOvers.back()));
    EXPECT_NE(handed.find("\ntitle: Their title\n" + c.edit + "\n"), std::string::npos) << handed;
    EXPECT_NE(handed.find("\n# your title: My title\n"), std::string::npos) << handed;
    // Closed as shown, it decides nothing: the user's title stays kept.
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render(closedUnchanged(kept)));
    expectKeptPrivately(kept, mine);
    // The user takes the service's title: with the lines of theirs gone, it
    // holds nothing the service lacks.
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 3u);
    overwrite(editedFile(d.handOvers.back()), withoutCommentLines(readAll(editedFile(d.handOvers.back()))));
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg,
              tui::errorStyle.Render("Error: no changes to apply; the edit kept in " + kept + " is removed"));
    EXPECT_EQ(updates().size(), c.sent.empty() ? 0u : 1u);
    EXPECT_TRUE(fs::is_empty(keptFolder()));
    home.service.clearRequests();
  }
}

// The user opens the kept edit and takes the change back: nothing is sent,
// the kept files go, and the next edit (made only to set the status) opens
// the service's version and sends the status alone.
TEST_F(Flows, AKeptEditTakenBackIsGoneAndTheNextEditOpensTheServicesVersion) {
  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(500, R"({"error":"database down"})");
  auto d = started();
  d.key("e");
  const std::string service = readAll(editedFile(d.handOvers.back()));
  const std::string kept = keptAfterSaving(d, replaced(service, "title: Write report", "title: Hours of typing"));
  ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
  home.service.clearRequests();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 2u);
  overwrite(editedFile(d.handOvers.back()), service);  // undone
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg,
            tui::errorStyle.Render("Error: no changes to apply; the edit kept in " + kept + " is removed"));
  EXPECT_TRUE(updates().empty());
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(baseOf(kept)));

  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 3u);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), service);
  overwrite(editedFile(d.handOvers.back()), replaced(service, "status: todo", "status: done"));
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, "Task updated.");
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_EQ(updates()[0].body, R"({"status":"done"})");
}

// A save that sent the title and held back the status settles the title: the
// kept edit is measured from the version that save made, so when a colleague
// then puts the title back, their revert stands. Only the status, changed on
// both sides, is still the user's edit: the next edit shows it in view, and
// closed as it was handed over it sends nothing and stays, the user's value
// with it; settled, it sends the status alone.
TEST_F(Flows, AFieldASaveSentIsSettledAndAColleaguesLaterChangeToItStands) {
  struct Case {
    const char* name;
    std::string status;  // the status line the user leaves; empty: closed as handed over
    std::string sent;    // empty: nothing
  };
  const std::vector<Case> cases = {
      {"the edit closed as it was handed over", "", ""},
      {"the held status settled", "status: done", R"({"status":"done"})"},
  };
  const std::string inReview = replaced(kTaskJSON, R"("status":"todo")", R"("status":"in-review")");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    auto d = started();
    d.key("e");
    const std::string mine = replaced(replaced(readAll(editedFile(d.handOvers.back())), "title: Write report",
                                               "title: Hours of typing"),
                                      "status: todo", "status: done");
    // A colleague sets the status meanwhile; the save sends the title alone.
    home.service.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, inReview);
    const std::string kept = keptAfterSaving(d, mine);
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;
    EXPECT_TRUE(d.model.statusMsg.find("Task updated, but status changed on the service") != std::string::npos)
        << d.model.statusMsg;
    ASSERT_EQ(updates().size(), 1u);
    EXPECT_EQ(updates()[0].body, R"({"title":"Hours of typing"})");

    // The colleague then puts the title back: the service holds what it held
    // when the save read it.
    home.service.clearRequests();
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    EXPECT_EQ(d.model.statusMsg,
              "Opening the edit kept in " + kept + "; changed on the service since it began: status (both versions shown)");
    const std::string handed = readAll(editedFile(d.handOvers.back()));
    EXPECT_NE(handed.find("\ntitle: Write report\nstatus: in-review\n"), std::string::npos) << handed;
    EXPECT_NE(handed.find("\n# your status: done\n"), std::string::npos) << handed;
    if (!c.status.empty()) overwrite(editedFile(d.handOvers.back()), replaced(handed, "status: in-review", c.status));
    d.send(d.handOvers.back().finish({}));
    ASSERT_EQ(updates().size(), c.sent.empty() ? 0u : 1u);
    if (c.sent.empty()) {
      EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render(closedUnchanged(kept)));
      expectKeptPrivately(kept, mine);
      // The user's value is still there at the next edit.
      d.key("e");
      ASSERT_EQ(d.handOvers.size(), 3u);
      EXPECT_EQ(readAll(editedFile(d.handOvers.back())), handed);
      d.send(d.handOvers.back().finish(util::fail("exit status 1")));
      fs::remove(kept);
      fs::remove(baseOf(kept));
    } else {
      EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
      EXPECT_EQ(updates()[0].body, c.sent);
    }
    EXPECT_TRUE(keptFiles().empty());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    home.service.clearRequests();
  }
}

// A kept edit belongs to the service that holds its task. Once the context
// reaches another service (its address changed, or QV_API_URL beside it),
// `e` there opens that service's task of the same ID, and its save neither
// sends the kept text nor settles it; a renamed context that reaches the
// service still finds it.
TEST_F(Flows, AKeptEditIsFoundByTheServiceThatHoldsItsTaskNotByTheContextsName) {
  const auto [typed, kept] = keptByAnEarlierRun();
  ASSERT_FALSE(kept.empty());

  testing_support::FakeService other;
  const std::string othersTask = replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Another service's task")");
  other.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + othersTask + "]}");
  other.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, othersTask);
  other.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, othersTask);
  auto configWith = [](const std::string& name, const std::string& url) {
    return "current-context: " + name + "\ncontexts:\n  - name: " + name + "\n    context:\n      api_url: " + url +
           "\n      token: test-token\n";
  };
  struct Case {
    const char* name;
    std::string config;
    config::Selection selection;
  };
  const std::vector<Case> elsewhere = {
      {"the context's address changed", configWith("test", other.url()), {}},
      {"QV_API_URL beside the context", configWith("test", home.service.url()),
       {.env = {.apiURL = other.url()}}},
  };
  for (const auto& c : elsewhere) {
    SCOPED_TRACE(c.name);
    home.home.write(".config/qv/config.yaml", c.config);
    auto d = started(c.selection);
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string handed = readAll(editedFile(d.handOvers.back()));
    EXPECT_NE(handed.find("title: Another service's task"), std::string::npos) << handed;
    EXPECT_EQ(d.model.statusMsg.find("Opening the edit kept"), std::string::npos) << d.model.statusMsg;
    overwrite(editedFile(d.handOvers.back()), replaced(handed, "status: todo", "status: done"));
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, "Task updated.");
    auto sent = other.requestsFor("POST", "/api/v1/todolist/" + kTaskID);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"status":"done"})");
    expectKeptPrivately(kept, typed);
    EXPECT_TRUE(updates().empty());
    other.clearRequests();
  }

  home.home.write(".config/qv/config.yaml", configWith("home2", home.service.url()));
  auto d = started();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
  expectSavedWhole(d, kept, R"({"title":"Hours of typing"})");
}

// The previous version filed a kept edit by the name of its context. It is
// opened in that context as that version would, said, and from then on stays
// with the service the context reaches: a renamed context still finds it.
TEST_F(Flows, AnEditKeptUnderTheContextsNameByTheEarlierVersionIsOpenedSaidAndFiledUnderItsService) {
  auto d = started();
  const std::string service = taskDocument(d);
  const std::string typed = replaced(service, "title: Write report", "title: Hours of typing");
  const std::string earlier = plantEarlier("test", typed, service);

  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 2u);
  ASSERT_EQ(keptFiles().size(), 1u);
  const std::string kept = keptFiles()[0];
  EXPECT_NE(kept, earlier);
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_FALSE(fs::exists(baseOf(earlier)));
  expectKeptPrivately(baseOf(kept), service);
  EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept +
                                   ", which an earlier qv kept for the context test and which now stays with this "
                                   "service's task");
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
  d.send(d.handOvers.back().finish(util::fail("exit status 1")));
  // The editor covered the notice: what became of the edit is said once it
  // is done.
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Editor: exit status 1; the edit was one an earlier qv kept for "
                                                      "the context test, moved to " + kept +
                                                      " to stay with this service's task"));

  home.home.write(".config/qv/config.yaml", "current-context: home2\ncontexts:\n  - name: home2\n    context:\n"
                                            "      api_url: " + home.service.url() + "\n      token: test-token\n");
  auto again = started();
  again.key("e");
  EXPECT_EQ(again.model.statusMsg, "Opening the edit kept in " + kept);
  expectSavedWhole(again, kept, R"({"title":"Hours of typing"})");
}

// The notice that an earlier version's edit was found and moved is the
// last thing the flow says, however the save ends: the editor covers it
// while it runs.
TEST_F(Flows, TheNoticeOfAnEarlierVersionsEditIsSaidWhenItsSaveEnds) {
  struct Case {
    const char* name;
    int reply;
    std::string said;  // the status line; KEPT stands for the edit's new path
  };
  const std::vector<Case> cases = {
      {"saved", 200, "Task updated from the edit kept in KEPT, which an earlier qv kept for the context test."},
      {"refused", 500,
       "Error: failed to update task: API error: database down (the edit is kept in KEPT); the edit was one an "
       "earlier qv kept for the context test, moved to KEPT to stay with this service's task"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = started();
    const std::string service = taskDocument(d);
    const std::string typed = replaced(service, "title: Write report", "title: Hours of typing");
    plantEarlier("test", typed, service);
    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(c.reply, R"({"error":"database down"})");
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    ASSERT_EQ(keptFiles().size(), 1u);
    const std::string kept = keptFiles()[0];
    d.send(d.handOvers.back().finish({}));
    std::string said = c.said;
    for (auto at = said.find("KEPT"); at != std::string::npos; at = said.find("KEPT"))
      said.replace(at, 4, kept);
    EXPECT_EQ(d.model.statusMsg, c.reply == 200 ? said : tui::errorStyle.Render(said));
    EXPECT_EQ(updates().size(), 1u);
    for (const auto& file : keptFiles()) tui::removeKeptEdit(file);
    home.service.clearRequests();
  }

  // A task the editor cannot be handed: the failure says where the edit went.
  home.service.on("GET", "/api/v1/todolist/" + kTaskID)
      .replyJSON(200, replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Write\nreport")"));
  plantEarlier("test", "---\ntitle: Hours of typing\n---\n", "---\ntitle: Write report\n---\n");
  auto d = started();
  d.key("e");
  EXPECT_TRUE(d.handOvers.empty());
  ASSERT_EQ(keptFiles().size(), 1u);
  EXPECT_NE(d.model.statusMsg.find("Editor: the task's title holds a line break"), std::string::npos)
      << d.model.statusMsg;
  EXPECT_NE(d.model.statusMsg.find("; the edit was one an earlier qv kept for the context test, moved to " +
                                   keptFiles()[0] + " to stay with this service's task"),
            std::string::npos)
      << d.model.statusMsg;
  EXPECT_TRUE(updates().empty());
}

// An earlier version's edit says only the name of its context, not the
// service it was meant for: it opens only where the service in use is that
// context's own address. With QV_API_URL beside the context, the edit key
// edits the task of that ID on the variable's service, and the earlier edit
// stays as it was; a context chosen by name, which the variable does not
// move, and the context without the variable open it.
TEST_F(Flows, AnEditKeptUnderTheContextsNameOpensOnlyOnThatContextsOwnService) {
  testing_support::FakeService other;
  const std::string othersTask = replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Another service's task")");
  other.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + othersTask + "]}");
  other.on("GET", "/api/v1/todolist/" + kTaskID).replyJSON(200, othersTask);
  other.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, othersTask);
  struct Case {
    const char* name;
    config::Selection selection;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"QV_API_URL beside the context", {.env = {.apiURL = other.url()}}, false},
      {"QV_API_URL beside the context it already names", {.env = {.apiURL = home.service.url() + "/"}}, true},
      {"the context chosen by name", {.context = "test", .env = {.apiURL = other.url()}}, true},
      {"no variable", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = started();
    const std::string service = taskDocument(probe);
    const std::string typed = replaced(service, "title: Write report", "title: Hours of typing");
    const std::string earlier = plantEarlier("test", typed, service);
    home.service.clearRequests();

    auto d = started(c.selection);
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string handed = readAll(editedFile(d.handOvers.back()));
    if (!c.opened) {
      EXPECT_NE(handed.find("title: Another service's task"), std::string::npos) << handed;
      EXPECT_EQ(d.model.statusMsg.find("Opening the edit kept"), std::string::npos) << d.model.statusMsg;
      overwrite(editedFile(d.handOvers.back()), replaced(handed, "status: todo", "status: done"));
      d.send(d.handOvers.back().finish({}));
      EXPECT_EQ(d.model.statusMsg, "Task updated.");
      auto sent = other.requestsFor("POST", "/api/v1/todolist/" + kTaskID);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].body, R"({"status":"done"})");
      // Not moved, not filed under the other service: as the earlier version left it.
      expectKeptPrivately(earlier, typed);
      expectKeptPrivately(baseOf(earlier), service);
      EXPECT_EQ(keptFiles(), std::vector<std::string>{earlier});
    } else {
      EXPECT_EQ(handed, typed);
      EXPECT_NE(d.model.statusMsg.find(", which an earlier qv kept for the context test"), std::string::npos)
          << d.model.statusMsg;
      EXPECT_FALSE(fs::exists(earlier));
      d.send(d.handOvers.back().finish(util::fail("exit status 1")));
    }
    EXPECT_TRUE(updates().empty());
    fs::remove_all(keptFolder());
    other.clearRequests();
  }

  // Switched to in the UI, a context brings its own address.
  auto probe = started();
  const std::string service = taskDocument(probe);
  const std::string typed = replaced(service, "title: Write report", "title: Hours of typing");
  const std::string earlier = plantEarlier("test", typed, service);
  home.home.write(".config/qv/config.yaml", "current-context: far\ncontexts:\n"
                                            "  - name: far\n    context:\n      api_url: " + other.url() +
                                            "\n      token: test-token\n"
                                            "  - name: test\n    context:\n      api_url: " + home.service.url() +
                                            "\n      token: test-token\n");
  auto d = started();
  d.command("ctx test");
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
  EXPECT_FALSE(fs::exists(earlier));
}

// A kept text or base that others may read is not used, but it holds the
// user's text: the advice says how to make it private before it says to
// remove it, and once it is private, `e` opens the kept edit.
TEST_F(Flows, AKeptEditOthersMayReadSaysHowToMakeItPrivate) {
  for (const bool base : {false, true}) {
    SCOPED_TRACE(base ? "its base" : "the kept text");
    auto d = started();
    const auto [typed, kept] = keptRetitle(d);
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;
    const std::string file = base ? baseOf(kept) : kept;
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);

    d.key("e");
    EXPECT_EQ(d.handOvers.size(), 1u);
    EXPECT_EQ(d.model.statusMsg,
              tui::errorStyle.Render(
                  "Error: cannot use " + (base ? file : "the edit kept in " + file) +
                  ": other users may read or change it; make it private (chmod 600 " + file +
                  ") to use it, or remove it, and e opens " +
                  (base ? "the kept edit against the service's version" : "the service's version")));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    d.key("e");
    ASSERT_EQ(d.handOvers.size(), 2u);
    EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
    EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
    d.send(d.handOvers.back().finish(util::fail("exit status 1")));
    EXPECT_TRUE(updates().size() == 1u);
    fs::remove(kept);
    fs::remove(baseOf(kept));
    home.service.clearRequests();
  }
}

// The lines that show a conflict describe the service's version of the
// moment the edit opened. The conflict view's save is refused, so the kept
// text now holds them; reopened once the conflict is settled, the edit shows
// none of them, and its save sends what the user chose.
TEST_F(Flows, ConflictLinesAreWrittenAfreshEachTimeTheKeptEditOpens) {
  auto d = started();
  const std::string kept = keptRetitle(d).kept;
  ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

  home.service.on("GET", "/api/v1/todolist/" + kTaskID)
      .replyJSON(200, replaced(kTaskJSON, R"("title":"Write report")", R"("title":"Colleague's title")"));
  d.key("e");
  const std::string inView = readAll(editedFile(d.handOvers.back()));
  ASSERT_NE(inView.find("# Changed on the service since this edit began: title.\n"), std::string::npos) << inView;
  const std::string chosen = replaced(inView, "title: Colleague's title", "title: Hours of typing");
  EXPECT_EQ(keptAfterSaving(d, chosen), kept) << d.model.statusMsg;
  expectKeptPrivately(kept, chosen);

  home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
  home.service.clearRequests();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 3u);
  EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())),
            "---\nid: " + kTaskID + "\ntitle: Hours of typing\nstatus: todo\ntags: [a]\ndeadline: 2024-06-30\n---\nBody\n");
  expectSavedWhole(d, kept, R"({"title":"Hours of typing"})");
}

// A later run of the UI finds the kept edit by its service and task and opens
// it as the run that kept it would.
TEST_F(Flows, AKeptEditOutlivesTheRunThatKeptIt) {
  const auto [typed, kept] = keptByAnEarlierRun();
  ASSERT_FALSE(kept.empty());
  auto d = started();
  d.key("e");
  ASSERT_EQ(d.handOvers.size(), 1u);
  EXPECT_EQ(d.model.statusMsg, "Opening the edit kept in " + kept);
  EXPECT_EQ(readAll(editedFile(d.handOvers.back())), typed);
  overwrite(editedFile(d.handOvers.back()), replaced(typed, "status: todo", "status: done"));
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, updatedFrom(kept));
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_EQ(updates()[0].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_TRUE(keptFiles().empty());
}

// Kept edits are read only from the user's private folder and files: a link
// planted in place of the kept text (to a private file of the user's outside
// it), of its base or of the folder opens nothing and sends nothing, and
// says what to do.
TEST_F(Flows, AKeptEditIsNeverReadThroughALink) {
  enum class Planted { text, base, folder };
  struct Case {
    const char* name;
    Planted in;
  };
  for (const auto& c : {Case{"the kept text", Planted::text}, Case{"its base", Planted::base},
                        Case{"the folder", Planted::folder}}) {
    SCOPED_TRACE(c.name);
    auto d = started();
    const std::string kept = keptRetitle(d).kept;
    ASSERT_FALSE(kept.empty()) << d.model.statusMsg;

    const fs::path outside = home.home.path() / "outside";
    fs::create_directories(outside);
    const std::string secret = (outside / fs::path(kept).filename()).string();
    overwrite(secret, "---\ntitle: Private notes\n---\nThe contents of a private file\n");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::copy_file(baseOf(kept), baseOf(secret));
    std::string said;
    if (c.in == Planted::folder) {
      fs::remove_all(keptFolder());
      fs::create_directory_symlink(outside, keptFolder());
      said = "Error: the folder of kept edits " + keptFolder().string() + " is a link; remove it";
    } else if (c.in == Planted::text) {
      fs::remove(kept);
      fs::create_symlink(secret, kept);
      said = "Error: cannot use the edit kept in " + kept + ": it is a link; remove it, and e opens the service's version";
    } else {
      fs::remove(baseOf(kept));
      fs::create_symlink(baseOf(secret), baseOf(kept));
      said = "Error: cannot use " + baseOf(kept) +
             ": it is a link; remove it, and e opens the kept edit against the service's version";
    }

    home.service.on("POST", "/api/v1/todolist/" + kTaskID).replyJSON(200, kTaskJSON);
    home.service.clearRequests();
    d.key("e");
    EXPECT_EQ(d.handOvers.size(), 1u);
    EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render(said));
    // A new run reads the same way.
    auto again = started();
    again.key("e");
    EXPECT_TRUE(again.handOvers.empty());
    EXPECT_TRUE(updates().empty());
    EXPECT_EQ(readAll(secret), "---\ntitle: Private notes\n---\nThe contents of a private file\n");

    fs::remove_all(keptFolder());
    fs::remove_all(outside);
  }
}

// What the user typed is sent only as text: bytes that are not UTF-8 are
// refused, naming the line, nothing is sent, and the edit is kept as any
// other refused save.
TEST_F(Flows, AnEditThatIsNotUTF8IsRefusedNamingTheLineAndKept) {
  auto d = started();
  d.key("e");
  const std::string latin1 =
      replaced(readAll(editedFile(d.handOvers.back())), "title: Write report", "title: Caf\xe9 menu");
  const std::string kept = keptAfterSaving(d, latin1);
  ASSERT_FALSE(kept.empty()) << d.model.statusMsg;
  EXPECT_EQ(d.model.statusMsg,
            tui::errorStyle.Render("Error: the edited task: line 3 is not valid UTF-8; nothing was sent (the edit is kept in " +
                                   kept + ")"));
  EXPECT_TRUE(updates().empty());
  expectKeptPrivately(kept, latin1);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// The service refuses a new task: what the user typed stays in the file, which
// only the user can read. No task holds it, so no later save removes it.
TEST_F(Flows, ARefusedCreateKeepsTheNewTaskForTheUser) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.status);
    home.service.on("POST", "/api/v1/todolist").replyJSON(c.status, c.reply);
    auto d = started();
    d.key("n");
    ASSERT_EQ(d.handOvers.size(), 1u);
    const std::string path = editedFile(d.handOvers.back());
    const std::string typed = "---\ntitle: Hours of typing\nstatus: todo\n---\nA long careful body\n";
    saveReadableByAll(path, typed);
    d.send(d.handOvers.back().finish({}));

    auto created = home.service.requestsFor("POST", "/api/v1/todolist");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].body, R"({"title":"Hours of typing","description":"A long careful body","status":"todo"})");
    EXPECT_EQ(d.model.statusMsg,
              tui::errorStyle.Render("Error: failed to create task: " + c.reason + " (the edit is kept in " + path + ")"));
    expectKeptPrivately(path, typed);

    // A task saved afterwards is another task: the kept text stays the user's.
    home.service.on("POST", "/api/v1/todolist").replyJSON(200, kTaskJSON);
    d.key("n");
    ASSERT_EQ(d.handOvers.size(), 2u);
    const std::string second = editedFile(d.handOvers.back());
    overwrite(second, "---\ntitle: Another\nstatus: todo\n---\n");
    d.send(d.handOvers.back().finish({}));
    EXPECT_EQ(d.model.statusMsg, "Task created.");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(fs::exists(second));
    fs::remove(path);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    home.service.clearRequests();
  }
}

// Tasks made within a minute of each other on a service whose IDs are
// time-ordered share their first 8 characters.
TEST_F(Flows, ARowActsOnItsOwnTaskWhenShortIDsCoincide) {
  const std::string first = "0192f1a4-aaaa-7000-8000-000000000001";
  const std::string second = "0192f1a4-bbbb-7000-8000-000000000002";
  auto taskJSON = [](const std::string& id, const std::string& title) {
    return R"({"id":")" + id + R"(","title":")" + title + R"(","status":"todo","description":"B"})";
  };
  home.service.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[)" + taskJSON(first, "Older") + "," + taskJSON(second, "Newer") + "]}");
  home.service.on("GET", "/api/v1/todolist/" + first).replyJSON(200, taskJSON(first, "Older"));
  home.service.on("GET", "/api/v1/todolist/" + second).replyJSON(200, taskJSON(second, "Newer"));
  auto d = started();
  d.key("j");
  d.key("d");
  ASSERT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.model.detailTaskID(), second);
  EXPECT_EQ(d.model.screens.detail()->detail.title(), "Newer");
  d.key("esc");

  d.key("e");
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/todolist/" + second).size(), 2u);
  EXPECT_TRUE(home.service.requestsFor("GET", "/api/v1/todolist/" + first).empty());
  ASSERT_EQ(d.handOvers.size(), 1u);
  std::ifstream in(editedFile(d.handOvers.back()));
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("title: Newer"), std::string::npos);
  d.send(d.handOvers.back().finish(util::fail("exit status 1")));

  // Narrowed by the filter, the newer task's row is the first one shown.
  d.key("/");
  d.type("newer");
  d.key("enter");
  d.key("k");
  EXPECT_EQ(d.model.currentView()->GetFullID(), second);
}

TEST_F(Flows, ANewTaskStartsFromTheTemplateAndNeedsATitle) {
  auto d = started();
  d.key("n");
  ASSERT_EQ(d.handOvers.size(), 1u);
  std::string path = editedFile(d.handOvers.back());
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("qv-new-task-"));
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: title is required"));
  EXPECT_TRUE(home.service.requestsFor("POST", "/api/v1/todolist").empty());
  EXPECT_FALSE(fs::exists(path));

  d.key("n");
  path = editedFile(d.handOvers.back());
  overwrite(path, "---\ntitle: Fresh\nstatus: todo\ntags: []\n---\n\nNotes\n");
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, "Task created.");
  auto created = home.service.requestsFor("POST", "/api/v1/todolist");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].body, R"({"title":"Fresh","description":"Notes","status":"todo"})");
}

TEST_F(Flows, EnterOnABoardOpensItsKanbanAndItsTasksOpenTheirDetail) {
  auto d = started();
  d.key("6");
  d.key("enter");
  ASSERT_EQ(d.model.screens.top(), appView::kanban);
  std::string frame = d.frame();
  EXPECT_NE(frame.find("Ops(4)"), std::string::npos);
  EXPECT_NE(frame.find("▼ Todo (4)"), std::string::npos);
  EXPECT_NE(frame.find("Write report"), std::string::npos);

  d.key("j");
  d.key("enter");
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  d.key("q");
  EXPECT_EQ(d.model.screens.top(), appView::kanban);
  d.key("r");
  EXPECT_EQ(d.model.statusMsg, "Refreshing...");
  EXPECT_EQ(d.model.screens.kanban()->cursor(), 0);
  d.key("backspace");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.kanban(), nullptr);
}

TEST_F(Flows, AFailedBoardRefreshKeepsTheBoardOnScreen) {
  auto d = started();
  d.key("6");
  d.key("enter");
  ASSERT_EQ(d.model.screens.top(), appView::kanban);
  d.key("j");
  home.service.on("GET", "/api/v1/kanban/boards/board-0001-x").replyJSON(500, R"({"message":"board store down"})");
  d.key("r");
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: API error: board store down"));
  EXPECT_EQ(d.model.screens.top(), appView::kanban);
  ASSERT_NE(d.model.screens.kanban(), nullptr);
  EXPECT_EQ(d.model.screens.kanban()->cursor(), 1);
  EXPECT_NE(d.frame().find("Ops(4)"), std::string::npos);
}

TEST_F(Flows, TheCommandLineOpensOverEveryViewTheFilterOnlyOverTheList) {
  auto d = started();
  d.key("d");
  ASSERT_EQ(d.model.screens.top(), appView::detail);
  d.key("/");
  EXPECT_EQ(d.model.input.mode, tui::appMode::normal);
  d.key(":");
  EXPECT_EQ(d.model.input.mode, tui::appMode::command);
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  // Typed into the command line, not taken as the detail's back key.
  d.key("q");
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_FALSE(d.quit);

  d.key("esc");
  d.key("6");
  d.key("enter");
  ASSERT_EQ(d.model.screens.top(), appView::kanban);
  d.key("/");
  EXPECT_EQ(d.model.input.mode, tui::appMode::normal);
  d.command("r");
  // The list behind the board reloads; the board stays on screen.
  EXPECT_EQ(d.model.screens.top(), appView::kanban);
  EXPECT_EQ(d.model.statusMsg, "Refreshing...");
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/kanban/boards").size(), 2u);
}

// A terminal sends Alt+b as Esc and b, and Esc typed just before b reaches
// the UI the same way when both are read at once. Only the text lines bind
// Alt keys: everywhere else the bytes are the two keys.
TEST_F(Flows, EscAndAKeyReadTogetherAreBothKeysWhereNoTextLineHasTheKeyboard) {
  struct Case {
    std::vector<std::string> keys;
    std::string bytes;
    appView view;
    tui::ResourceType resource;
  };
  const std::vector<Case> cases = {
      {{"d"}, "\x1b" "b", appView::list, tui::ResourceType::Budgets},
      {{"d"}, "\x1b" "f", appView::list, tui::ResourceType::Tasks},
      {{"6", "enter"}, "\x1b" "b", appView::list, tui::ResourceType::Budgets},
      {{"6", "enter"}, "\x1b" "f", appView::list, tui::ResourceType::Boards},
      // Esc, then an arrow: back from a task's detail to its board.
      {{"6", "enter", "j", "enter"}, "\x1b\x1b[A", appView::kanban, tui::ResourceType::Boards},
      {{}, "\x1b" "b", appView::list, tui::ResourceType::Budgets},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys) + " " + testing::PrintToString(c.bytes));
    auto d = started();
    for (const auto& k : c.keys) d.key(k);
    d.read(c.bytes);
    EXPECT_EQ(d.model.screens.top(), c.view);
    EXPECT_EQ(d.model.lists.current, c.resource);
    EXPECT_EQ(d.model.input.mode, tui::appMode::normal);
  }

  // In the filter line the same bytes move the cursor a word back.
  auto d = started();
  d.key("/");
  d.type("ab cd");
  d.read("\x1b" "b");
  EXPECT_EQ(d.model.input.mode, tui::appMode::filter);
  EXPECT_EQ(d.model.input.filter.Value(), "ab cd");
  EXPECT_EQ(d.model.input.filter.Position(), 3);
  EXPECT_EQ(d.model.lists.current, tui::ResourceType::Tasks);
}

TEST_F(Flows, AnIncomesDetailIsFoundInTheWholeList) {
  home.service.on("GET", "/api/v1/income")
      .replyJSON(200, R"({"incomes":[{"id":"11111111-aaaa","title":"Salary","amount":3000,"currency":"EUR"},)"
                      R"({"id":"22222222-bbbb","title":"Bonus","amount":500,"currency":"EUR","source":"Employer"}]})");
  auto d = started();
  d.key("5");
  d.key("j");
  d.key("d");
  ASSERT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.model.screens.detail()->detail.title(), "Bonus");
  EXPECT_EQ(d.model.detailTaskID(), "");
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/income").size(), 2u);  // the list, then the search
  // Editing and workspaces belong to tasks only.
  d.key("e");
  d.key("w");
  EXPECT_TRUE(d.handOvers.empty());
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/income/22222222-bbbb").size(), 0u);

  // The short identifier or the whole one finds the income; anything else is
  // an error that names what was asked for.
  for (const std::string id : {"11111111", "11111111-aaaa"}) {
    auto msg = tui::loadIncomeDetail(d.model.client, id).run();
    ASSERT_TRUE(msg.is<tui::incomeDetailMsg>());
    ASSERT_NE(msg.as<tui::incomeDetailMsg>()->income, nullptr) << id;
    EXPECT_EQ(msg.as<tui::incomeDetailMsg>()->income->title, "Salary");
  }
  auto missing = tui::loadIncomeDetail(d.model.client, "33333333").run();
  ASSERT_TRUE(missing.as<tui::incomeDetailMsg>()->err.has_value());
  EXPECT_EQ(missing.as<tui::incomeDetailMsg>()->err->message, "income not found: 33333333");
  d.send(missing);
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: income not found: 33333333"));
  EXPECT_EQ(d.model.screens.detail()->detail.title(), "Bonus");
}

// A resize reaches the screens under the top one too: the screen a back key
// returns to is drawn as if it had been opened at the new size.
TEST_F(Flows, AScreenABackKeyReturnsToFitsTheTerminalAsItIsNow) {
  const tui::WindowSizeMsg resized{72, 24};
  auto openedAtNewSize = [&](const std::vector<std::string>& keys) {
    auto fresh = started();
    fresh.send(resized);
    for (const auto& k : keys) fresh.key(k);
    return fresh.frame();
  };
  auto d = started();
  for (const char* k : {"6", "enter", "j", "enter", "w"}) d.key(k);
  ASSERT_EQ(d.model.screens.top(), appView::workspacePicker);
  d.send(resized);

  d.key("esc");
  ASSERT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.frame(), openedAtNewSize({"6", "enter", "j", "enter"}));
  d.key("q");
  ASSERT_EQ(d.model.screens.top(), appView::kanban);
  EXPECT_EQ(d.frame(), openedAtNewSize({"6", "enter", "j"}));
}

TEST_F(Flows, AResourceSwitchLeavesTheDetailAndKanbanViews) {
  auto d = started();
  d.key("d");
  d.command("budgets");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  d.key("6");
  d.key("enter");
  d.command("1");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.kanban(), nullptr);
}

}  // namespace
