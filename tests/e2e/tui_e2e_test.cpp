// `qv tui` as a user runs it: under tmux, against the fake service, typing
// keys and reading the screen.
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/processes.h"
#include "support/run_qv.h"
#include "support/temp_home.h"
#include "support/tmux_session.h"
#include "sys/sha256.h"

namespace tui_e2e_test {

namespace fs = std::filesystem;
using testing_support::FakeService;
using testing_support::TempHome;
using testing_support::TmuxSession;

const std::string kTaskA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kTaskB = "bbbbbbbb-0000-4000-8000-000000000002";

class TuiRun : public ::testing::Test {
 protected:
  void SetUp() override {
    service.on("GET", "/api/v1/todolist")
        .replyJSON(200, R"({"items":[{"id":")" + kTaskA +
                            R"(","title":"Write report","status":"todo","tags":["work"],"deadline":"2024-06-30T09:00:00Z"},)"
                            R"({"id":")" + kTaskB + R"(","title":"Fix bug","status":"done","tags":[]}]})");
    service.on("GET", "/api/v1/todolist/" + kTaskA)
        .replyJSON(200, R"({"id":")" + kTaskA +
                            R"(","title":"Write report","status":"todo","tags":["work"],"deadline":"2024-06-30T23:30:00-05:00","description":"The body"})");
    service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
    service.on("GET", "/api/v1/budget")
        .replyJSON(200, R"({"budgets":[{"id":"b1111111-0000","name":"Groceries","initialAmount":{"amount":250,"currency":"EUR"}}]})");
    service.on("GET", "/api/v1/health").reply(200);
    writeConfig("main");
  }

  void writeConfig(const std::string& current) {
    home.write(".config/qv/config.yaml", "current-context: " + current +
                                             "\ncontexts:\n"
                                             "  - name: main\n    context:\n      api_url: " + service.url() +
                                             "\n      token: t1\n      user: alice\n"
                                             "  - name: other\n    context:\n      api_url: " + service.url() +
                                             "\n      token: t2\n      user: bob\n");
  }

  std::unique_ptr<TmuxSession> start(testing_support::TmuxOptions options = {}) {
    auto session = std::make_unique<TmuxSession>(home, std::vector<std::string>{QV_BINARY, "tui"}, options);
    EXPECT_TRUE(session->started());
    EXPECT_TRUE(session->waitFor("Write report")) << session->screen();
    return session;
  }

  // Quits with `key` and checks the program ended cleanly.
  void quitWith(TmuxSession& session, const std::string& key) {
    session.keys({key});
    EXPECT_EQ(session.waitForExit(), 0) << session.screen();
    EXPECT_TRUE(session.terminalRestored());
  }

  FakeService service;
  TempHome home;
};

TEST_F(TuiRun, StartsOnTheTaskListAndQuitsWithQ) {
  auto tui = start();
  ASSERT_TRUE(tui->waitFor("Tasks(2)")) << tui->screen();
  const std::string screen = tui->screen();
  for (const char* text : {"qv", "0.99.12", "Context:", "main", "User:", "alice", "<1>Tasks", "<6>Boards", "aaaaaaaa",
                           "Fix bug", "NORMAL", "command mode"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  quitWith(*tui, "q");
}

TEST_F(TuiRun, SwitchesFiltersRefreshesAndQuitsWithCtrlC) {
  auto tui = start();
  tui->keys({"2"});
  ASSERT_TRUE(tui->waitFor("Groceries")) << tui->screen();
  EXPECT_TRUE(tui->waitFor("Budgets(1)"));
  tui->type(":tasks");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Write report")) << tui->screen();

  tui->type("/bug");
  ASSERT_TRUE(tui->waitForGone("Write report")) << tui->screen();
  EXPECT_NE(tui->screen().find("Fix bug"), std::string::npos);
  tui->keys({"Escape"});
  ASSERT_TRUE(tui->waitFor("Write report")) << tui->screen();

  tui->keys({"r"});
  ASSERT_TRUE(tui->waitFor("Refreshing...")) << tui->screen();
  EXPECT_TRUE(service.waitForRequests(4));
  quitWith(*tui, "C-c");
  EXPECT_EQ(service.requestsFor("GET", "/api/v1/todolist").size(), 2u);
}

TEST_F(TuiRun, AServiceFailureShowsOnTheStatusLine) {
  service.on("GET", "/api/v1/budget").replyJSON(503, R"({"message":"maintenance"})");
  auto tui = start();
  tui->keys({"2"});
  ASSERT_TRUE(tui->waitFor("Error: API error: maintenance")) << tui->screen();
  quitWith(*tui, "q");
}

// On a small terminal the status line keeps its rows: the whole message is
// on the screen, the header's key hints give way first.
TEST_F(TuiRun, AServiceFailureShowsWholeOnASmallTerminal) {
  service.on("GET", "/api/v1/budget")
      .replyJSON(503, R"({"message":"the budgets are being recounted after the currency table was replaced, and )"
                      R"(every request for them waits until that is done; retry after 0400Z"})");
  for (auto [columns, rows] : {std::pair{80, 12}, std::pair{40, 10}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    auto tui = std::make_unique<TmuxSession>(home, std::vector<std::string>{QV_BINARY, "tui"},
                                             testing_support::TmuxOptions{.columns = columns, .rows = rows});
    ASSERT_TRUE(tui->started());
    ASSERT_TRUE(tui->waitFor("NORMAL")) << tui->screen();
    tui->keys({"2"});
    ASSERT_TRUE(tui->waitFor("0400Z")) << tui->screen();
    std::string words;
    std::istringstream screen(tui->screen());
    for (std::string word; screen >> word;) words += word + " ";
    EXPECT_NE(words.find("NORMAL Error: API error: the budgets are being recounted after the currency table was "
                         "replaced, and every request for them waits until that is done; retry after 0400Z"),
              std::string::npos)
        << tui->screen();
    quitWith(*tui, "q");
  }
}

TEST_F(TuiRun, QuitsAtOnceWhileARequestIsStillInFlight) {
  service.on("GET", "/api/v1/budget").replyJSON(200, R"({"budgets":[]})").delay(std::chrono::seconds(30));
  auto tui = start();
  tui->keys({"2"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (service.requestsFor("GET", "/api/v1/budget").empty() && std::chrono::steady_clock::now() < deadline)
    service.waitForRequests(service.requestCount() + 1, std::chrono::milliseconds(200));
  ASSERT_EQ(service.requestsFor("GET", "/api/v1/budget").size(), 1u) << tui->screen();
  // waitForExit gives up long before the reply would come.
  quitWith(*tui, "q");
}

TEST_F(TuiRun, AnUnreadableConfigurationFailsBeforeTheScreenIsTaken) {
  home.write(".config/qv/config.yaml", "contexts: [broken\n");
  TmuxSession tui(home, {QV_BINARY, "tui"});
  EXPECT_EQ(tui.waitForExit(), 1);
  EXPECT_TRUE(tui.waitFor("failed to load config (run 'qv login' first): ")) << tui.screen();
}

TEST_F(TuiRun, ShowsATasksDetail) {
  auto tui = start();
  tui->keys({"d"});
  ASSERT_TRUE(tui->waitFor(kTaskA)) << tui->screen();
  const std::string screen = tui->screen();
  for (const char* text : {"Status:", "Deadline:", "2024-06-30 23:30", "The body", "<Esc>back"})
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  tui->keys({"Escape"});
  ASSERT_TRUE(tui->waitFor("Fix bug")) << tui->screen();
  quitWith(*tui, "q");
}

TEST_F(TuiRun, SwitchesContextAndSavesTheChoice) {
  auto tui = start();
  tui->type(":ctx other");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Switched to context: other")) << tui->screen();
  EXPECT_NE(tui->screen().find("bob"), std::string::npos) << tui->screen();
  EXPECT_NE(home.read(".config/qv/config.yaml")->find("current-context: other"), std::string::npos);
  quitWith(*tui, "q");
}

TEST_F(TuiRun, OpensABoardAsKanban) {
  service.on("GET", "/api/v1/kanban/boards")
      .replyJSON(200, R"({"owned_boards":[{"id":"board-1","name":"Sprint","board_type":"private","columns":[{"name":"Doing","query":"status = 'todo'"}]}],"shared_boards":[]})");
  service.on("GET", "/api/v1/kanban/boards/board-1")
      .replyJSON(200, R"({"id":"board-1","name":"Sprint","default_tags":["work"],"columns":[{"name":"Doing","query":"status = 'todo'"}]})");
  service.on("POST", "/api/v1/kanban/boards/board-1/query")
      .replyJSON(200, R"({"data":[{"id":")" + kTaskA + R"(","title":"Write report","status":"todo"}],"total":1})");
  auto tui = start();
  tui->keys({"6"});
  ASSERT_TRUE(tui->waitFor("Sprint")) << tui->screen();
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("▼ Doing (1)")) << tui->screen();
  auto queries = service.requestsFor("POST", "/api/v1/kanban/boards/board-1/query");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].body, R"({"query":"status = 'todo' AND tags CONTAINS 'work'","page":1,"page_size":50})");
  quitWith(*tui, "C-c");
}

// Tasks made within a minute of each other on a service whose IDs are
// time-ordered share their first 8 characters.
TEST_F(TuiRun, ARowOpensItsOwnTaskWhenShortIDsCoincide) {
  const std::string older = "0192f1a4-aaaa-7000-8000-000000000001";
  const std::string newer = "0192f1a4-bbbb-7000-8000-000000000002";
  auto taskJSON = [](const std::string& id, const std::string& title) {
    return R"({"id":")" + id + R"(","title":")" + title + R"(","status":"todo"})";
  };
  service.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[)" + taskJSON(older, "Write report") + "," + taskJSON(newer, "Newer task") + "]}");
  service.on("GET", "/api/v1/todolist/" + older).replyJSON(200, taskJSON(older, "Write report"));
  service.on("GET", "/api/v1/todolist/" + newer).replyJSON(200, taskJSON(newer, "Newer task"));
  auto tui = start();
  tui->keys({"j"});
  tui->keys({"d"});
  ASSERT_TRUE(tui->waitFor(newer)) << tui->screen();
  EXPECT_EQ(service.requestsFor("GET", "/api/v1/todolist/" + newer).size(), 1u);
  EXPECT_TRUE(service.requestsFor("GET", "/api/v1/todolist/" + older).empty());
  quitWith(*tui, "C-c");
}

// The first load, made under main, is answered only after the switch to
// other: its rows are main's, and other's service knows none of their IDs.
TEST_F(TuiRun, AListLoadedUnderTheContextLeftNeverShowsUnderTheNewOne) {
  FakeService work;
  const std::string workTask = "cccccccc-0000-4000-8000-000000000003";
  const std::string workJSON = R"({"id":")" + workTask + R"(","title":"Work item","status":"todo"})";
  work.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + workJSON + "]}");
  work.on("GET", "/api/v1/todolist/" + workTask).replyJSON(200, workJSON);
  work.on("GET", "/api/v1/health").reply(200);
  home.write(".config/qv/config.yaml", "current-context: main\ncontexts:\n"
                                       "  - name: main\n    context:\n      api_url: " + service.url() +
                                       "\n      token: t1\n      user: alice\n"
                                       "  - name: other\n    context:\n      api_url: " + work.url() +
                                       "\n      token: t2\n      user: bob\n");
  auto held = service.on("GET", "/api/v1/todolist").hold();
  TmuxSession tui(home, {QV_BINARY, "tui"});
  ASSERT_TRUE(tui.started());
  ASSERT_TRUE(testing_support::eventually([&] { return !service.requestsFor("GET", "/api/v1/todolist").empty(); }));
  tui.type(":ctx other");
  tui.keys({"Enter"});
  ASSERT_TRUE(tui.waitFor("Work item")) << tui.screen();

  held.release();
  ASSERT_TRUE(testing_support::eventually([&] { return held.passed() == 1; }));
  tui.keys({"d"});
  ASSERT_TRUE(tui.waitFor(workTask)) << tui.screen();
  EXPECT_EQ(work.requestsFor("GET", "/api/v1/todolist/" + workTask).size(), 1u);
  EXPECT_EQ(service.requestsFor("GET", "/api/v1/todolist/" + kTaskA).size(), 0u);
  tui.keys({"Escape"});
  ASSERT_TRUE(tui.waitFor("Work item")) << tui.screen();
  EXPECT_EQ(tui.screen().find("Write report"), std::string::npos) << tui.screen();
  EXPECT_NE(tui.screen().find("Switched to context: other"), std::string::npos) << tui.screen();
  tui.keys({"q"});
  EXPECT_EQ(tui.waitForExit(), 0) << tui.screen();
}

class TuiEditor : public TuiRun {
 protected:
  // An editor that retitles the task the first time it runs and sets the
  // status to done every later time.
  static constexpr const char* kRetitleThenSetDone =
      "runs=$(cat \"$HOME/runs\" 2>/dev/null || echo 0)\n"
      "echo $((runs + 1)) > \"$HOME/runs\"\n"
      "if [ \"$runs\" = 0 ]; then sed -i 's/^title: .*/title: Hours of typing/' \"$1\"\n"
      "else sed -i 's/^status: .*/status: done/' \"$1\"; fi\n";

  // A temporary folder whose name a shell would split and run.
  fs::path tmpdir() const { return home.path() / "tmp dir; touch pwned"; }

  // Where kept edits stay, and the one kept there.
  fs::path keptFolder() const { return home.path() / ".config/qv/edits"; }
  std::optional<std::string> keptFile() const {
    if (!fs::exists(keptFolder())) return std::nullopt;
    for (const auto& entry : fs::directory_iterator(keptFolder()))
      if (entry.path().extension() == ".md") return entry.path().string();
    return std::nullopt;
  }

  // The screen's words joined by single spaces: a message as the user reads
  // it, however the status line wraps it.
  static std::string words(const TmuxSession& session) {
    std::string out;
    std::istringstream screen(session.screen());
    for (std::string word; screen >> word;) out += word + " ";
    return out;
  }
  static bool waitForWords(const TmuxSession& session, const std::string& phrase) {
    return testing_support::eventually([&] { return words(session).find(phrase) != std::string::npos; },
                                       std::chrono::seconds(15));
  }

  // The task's document as the edit key hands it to the editor.
  static std::string documentOfA(const std::string& title) {
    return "---\nid: " + kTaskA + "\ntitle: " + title +
           "\nstatus: todo\ntags: [work]\ndeadline: 2024-06-30\n---\nThe body\n";
  }

  // An edit as the previous release kept it for context `context`: in the
  // private folder, named by the digest of the context's name and the task,
  // its base beside it.
  std::string plantEarlierEdit(const std::string& context, const std::string& text, const std::string& base) {
    auto key = sys::FileKey(context + "\n" + kTaskA);
    EXPECT_TRUE(key.has_value());
    fs::create_directories(keptFolder());
    fs::permissions(keptFolder(), fs::perms::owner_all);
    const fs::path earlier = keptFolder() / (key.value_or("") + "-Q7rT2x.md");
    home.write(earlier.lexically_relative(home.path()), text);
    home.write(fs::path(earlier.string() + ".base").lexically_relative(home.path()), base);
    for (const auto& file : {earlier, fs::path(earlier.string() + ".base")})
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return earlier.string();
  }

  testing_support::TmuxOptions editorOptions(const std::string& script) {
    fs::create_directories(tmpdir());
    home.write("editor.sh", "#!/bin/sh\nstat -c %a \"$1\" > \"$HOME/mode\"\nprintf '%s' \"$1\" > \"$HOME/path\"\n" + script);
    fs::permissions(home.path() / "editor.sh", fs::perms::owner_all);
    return {.env = {{"EDITOR", (home.path() / "editor.sh").string()}, {"TMPDIR", tmpdir().string()}},
            .workingDir = home.path().string()};
  }
};

TEST_F(TuiEditor, AnEditSendsTheChangeFromAPrivateFileThatIsThenRemoved) {
  auto tui = start(editorOptions("sed -i 's/^title: .*/title: Edited by script/' \"$1\"\n"));
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Task updated.")) << tui->screen();
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].body, R"({"title":"Edited by script"})");
  EXPECT_EQ(home.read("mode"), "600\n");
  auto path = home.read("path");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(fs::path(*path).parent_path(), tmpdir());
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_FALSE(fs::exists(home.path() / "pwned"));
  quitWith(*tui, "q");
}

TEST_F(TuiEditor, ASaveSendsOnlyTheDatesItChanged) {
  struct Case {
    std::string edit;
    std::string sent;  // empty: nothing is sent
  };
  // The task's deadline is 23:30 at -05:00 on 2024-06-30; the document shows
  // the date alone.
  const Case cases[] = {
      // Saved unchanged: nothing is sent, and the service keeps the deadline's time.
      {"", ""},
      {"sed -i 's/^deadline: .*/deadline: 2024-07-01/' \"$1\"\n", R"({"deadline":"2024-07-01T00:00:00Z"})"},
      {"sed -i 's/^deadline: .*/deadline: 2024-06-30\\nkickoff: 2024-06-02/' \"$1\"\n",
       R"({"kickoff":"2024-06-02T00:00:00Z"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const auto before = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).size();
    auto tui = start(editorOptions("cp \"$1\" \"$HOME/doc\"\n" + c.edit));
    tui->keys({"e"});
    ASSERT_TRUE(tui->waitFor(c.sent.empty() ? "Error: no changes to apply" : "Task updated.")) << tui->screen();
    auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
    ASSERT_EQ(updates.size(), before + (c.sent.empty() ? 0 : 1));
    if (!c.sent.empty()) {
      EXPECT_EQ(updates.back().body, c.sent);
    }
    // Every line of the document ends with a line feed, the last included.
    EXPECT_EQ(home.read("doc"), "---\nid: " + kTaskA +
                                    "\ntitle: Write report\nstatus: todo\ntags: [work]\ndeadline: 2024-06-30\n---\n"
                                    "The body\n");
    quitWith(*tui, "q");
  }
}

TEST_F(TuiEditor, AnEndingSignalDuringAnEditEndsTheEditorAndLeavesNothingBehind) {
  struct Case {
    int signal;
    std::string editorTraps;
    int status;
  };
  const Case cases[] = {
      {SIGHUP, "", 128 + SIGHUP},  // the terminal was closed
      {SIGINT, "", 128 + SIGINT},
      // An editor that ignores the signal is ended all the same.
      {SIGTERM, "trap '' TERM\n", 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove(home.path() / "editor.pid");
    auto tui = start(editorOptions(c.editorTraps + "echo $$ > \"$HOME/editor.pid.tmp\"\n"
                                                   "mv \"$HOME/editor.pid.tmp\" \"$HOME/editor.pid\"\n"
                                                   "exec sleep 600\n"));
    tui->keys({"e"});
    ASSERT_TRUE(testing_support::eventually([&] { return home.read("editor.pid").has_value(); }));
    const int editor = std::stoi(*home.read("editor.pid"));
    auto path = home.read("path");
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(fs::exists(*path));

    // The pane's shell runs qv as its one child.
    auto qv = testing_support::childrenOf(std::stoi(tui->display("#{pane_pid}")));
    ASSERT_EQ(qv.size(), 1u);
    ASSERT_EQ(::kill(qv[0], c.signal), 0);
    EXPECT_EQ(tui->waitForExit(), c.status) << tui->screen();
    EXPECT_TRUE(tui->terminalRestored());
    EXPECT_FALSE(fs::exists(*path));
    EXPECT_TRUE(testing_support::eventually([&] { return testing_support::processEnded(editor); }));
    EXPECT_TRUE(service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).empty());
  }
}

// Saved unchanged, the document of this task would read back as a title cut
// at the line feed and a description made of frontmatter lines.
TEST_F(TuiEditor, ATaskWhoseTitleHoldsALineFeedIsNeverHandedToTheEditor) {
  service.on("GET", "/api/v1/todolist/" + kTaskA)
      .replyJSON(200, R"({"id":")" + kTaskA +
                          R"(","title":"Release notes\n---\nstatus: done","status":"todo","description":"The real description."})");
  auto tui = start(editorOptions(""));
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Editor: the task's title holds a line break")) << tui->screen();
  EXPECT_FALSE(home.read("path").has_value());
  EXPECT_TRUE(service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).empty());
  EXPECT_TRUE(fs::is_empty(tmpdir()));
  quitWith(*tui, "q");
}

TEST_F(TuiEditor, AnEditorExitingNonZeroSendsNothing) {
  auto tui = start(editorOptions("echo 'title: Changed' >> \"$1\"\nexit 3\n"));
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Editor: exit status 3")) << tui->screen();
  EXPECT_TRUE(service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).empty());
  auto path = home.read("path");
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(fs::exists(*path));
  quitWith(*tui, "q");
}

// Read back by the document's reader, each of these differs from what the
// task holds: a save the user made no change in must leave it alone.
TEST_F(TuiEditor, AnUnchangedSaveSendsNothingWhateverTheTaskHolds) {
  const std::string cases[] = {
      R"("title":"\"Quoted\" at the start","status":"todo")",
      R"("title":"Plain","status":"todo","tags":["city, state"])",
      R"("title":"  padded  ","status":"todo")",
      R"("title":"Plain","status":"todo","description":"    indented first line\nsecond")",
  };
  for (const auto& fields : cases) {
    SCOPED_TRACE(fields);
    service.on("GET", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"(",)" + fields + "}");
    auto tui = start(editorOptions(""));
    tui->keys({"e"});
    ASSERT_TRUE(tui->waitFor("Error: no changes to apply")) << tui->screen();
    EXPECT_TRUE(service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).empty());
    EXPECT_TRUE(fs::is_empty(tmpdir()));
    quitWith(*tui, "q");
  }
}

// The service refuses the save: the typed text stays in the private file the
// status line names, whole on a screen 120 columns wide, until the task's
// next save goes through.
TEST_F(TuiEditor, ARefusedSaveKeepsTheEditAndSaysWhere) {
  service.on("POST", "/api/v1/todolist/" + kTaskA)
      .replyJSON(500, R"({"error":"the task store is read-only while the nightly migration of all boards, notes and tasks runs on this account; )"
                 R"(writes made meanwhile are refused rather than queued, since a queued write could be applied to a record the )"
                 R"(migration has already copied, so please try the same request again once it has ended"})");
  auto options = editorOptions("sed -i 's/^title: .*/title: Hours of typing/' \"$1\"\n");
  options.columns = 120;
  auto tui = start(options);
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Error: failed to update task: API error: the task store")) << tui->screen();
  auto path = keptFile();
  ASSERT_TRUE(path.has_value());
  const std::string file = fs::path(*path).filename().string();
  ASSERT_TRUE(tui->waitFor(file + ")")) << tui->screen();
  // The message's lines, joined as the user reads them.
  std::string words;
  std::istringstream screen(tui->screen());
  for (std::string word; screen >> word;) words += word + " ";
  EXPECT_NE(words.find("(the edit is kept in " + *path + ")"), std::string::npos) << tui->screen();
  ASSERT_TRUE(fs::exists(*path));
  EXPECT_NE(home.read(*path).value_or("").find("title: Hours of typing"), std::string::npos);
  EXPECT_EQ((fs::status(*path).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_empty(tmpdir()));

  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Task updated from the edit kept in")) << tui->screen();
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_TRUE(fs::is_empty(tmpdir()));
  EXPECT_TRUE(fs::is_empty(keptFolder()));
  quitWith(*tui, "q");
}

// After a refused save the edit key opens the kept text: a save that changes
// only the status sends the title typed before the refusal too, and only
// then is the kept file removed.
TEST_F(TuiEditor, AfterARefusedSaveTheNextEditOpensTheKeptText) {
  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(500, R"({"error":"database down"})");
  auto tui = start(editorOptions(kRetitleThenSetDone));
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("database down")) << tui->screen();
  auto kept = keptFile();
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(tui->waitFor(fs::path(*kept).filename().string() + ")")) << tui->screen();

  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Task updated from the edit kept in")) << tui->screen();
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_FALSE(fs::exists(*kept));
  EXPECT_TRUE(fs::is_empty(tmpdir()));
  quitWith(*tui, "q");
}

// The UI quits with an edit kept; started again, `e` on the task opens the
// kept text, says so when the editor is done, and its save sends what was
// typed in the first run.
TEST_F(TuiEditor, AKeptEditIsOpenedAgainAfterTheUIIsStartedAgain) {
  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(500, R"({"error":"database down"})");
  const std::string editor = "cp \"$1\" \"$HOME/handed\"\n" + std::string(kRetitleThenSetDone);
  auto first = start(editorOptions(editor));
  first->keys({"e"});
  ASSERT_TRUE(first->waitFor("database down")) << first->screen();
  ASSERT_TRUE(first->waitFor(".md)")) << first->screen();
  // The file the status line names: the path is a word of its own, on the
  // status line's next line when the message wraps.
  std::string words;
  std::istringstream screen(first->screen());
  for (std::string word; screen >> word;) words += word + " ";
  ASSERT_NE(words.find("(the edit is kept in "), std::string::npos) << words;
  const auto end = words.find(".md)");
  const auto from = words.rfind(' ', end) + 1;
  const auto kept = std::optional<std::string>(words.substr(from, end + 3 - from));
  const std::string typed = home.read(*kept).value_or("");
  EXPECT_NE(typed.find("title: Hours of typing"), std::string::npos) << typed;
  quitWith(*first, "q");

  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  auto again = start(editorOptions(editor));
  again->keys({"e"});
  ASSERT_TRUE(again->waitFor("Task updated from the edit kept in")) << again->screen();
  EXPECT_EQ(home.read("handed"), typed);
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_FALSE(fs::exists(*kept));
  EXPECT_TRUE(fs::is_empty(keptFolder()));
  quitWith(*again, "q");
}

// A kept edit stays with the service that holds its task. Once `qv config
// set-context` points the context at another service, `e` there edits that
// service's task of the same ID and leaves the kept edit alone; pointed back
// and renamed with `qv config rename-context`, the context finds it again.
TEST_F(TuiEditor, AKeptEditStaysWithItsServiceWhenTheContextMovesOrIsRenamed) {
  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(500, R"({"error":"database down"})");
  const std::string editor = kRetitleThenSetDone;
  auto first = start(editorOptions(editor));
  first->keys({"e"});
  ASSERT_TRUE(first->waitFor("database down")) << first->screen();
  const auto kept = keptFile();
  ASSERT_TRUE(kept.has_value());
  const std::string typed = home.read(*kept).value_or("");
  ASSERT_NE(typed.find("title: Hours of typing"), std::string::npos) << typed;
  quitWith(*first, "q");

  FakeService other;
  other.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[{"id":")" + kTaskA + R"(","title":"Write report","status":"todo"}]})");
  other.on("GET", "/api/v1/todolist/" + kTaskA)
      .replyJSON(200, R"({"id":")" + kTaskA + R"(","title":"Write report","status":"todo","description":"Elsewhere"})");
  other.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  other.on("GET", "/api/v1/health").reply(200);
  auto qv = [&](const std::vector<std::string>& args) {
    auto run = testing_support::runQv(args, {.home = &home});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  };
  qv({"config", "set-context", "main", "--api-url", other.url()});
  auto elsewhere = start(editorOptions(editor));
  elsewhere->keys({"e"});
  ASSERT_TRUE(elsewhere->waitFor("Task updated.")) << elsewhere->screen();
  auto sent = other.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"status":"done"})");
  EXPECT_EQ(home.read(*kept), typed);
  quitWith(*elsewhere, "q");

  qv({"config", "set-context", "main", "--api-url", service.url()});
  qv({"config", "rename-context", "main", "home2"});
  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  auto renamed = start(editorOptions(editor));
  renamed->keys({"e"});
  ASSERT_TRUE(renamed->waitFor("Task updated from the edit kept in")) << renamed->screen();
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_FALSE(fs::exists(*kept));
  quitWith(*renamed, "q");
}

// Two UIs open one kept edit. The second one's save is refused and keeps
// its text there; the first one's save then goes through, and the kept edit,
// which no longer holds what the first one opened, stays with the second
// one's text: the first one's status line says so.
TEST_F(TuiEditor, TwoUIsSavingOneKeptEditLoseNeitherText) {
  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(500, R"({"error":"database down"})");
  auto first = start(editorOptions("sed -i 's/^title: .*/title: Hours of typing/' \"$1\"\n"));
  first->keys({"e"});
  ASSERT_TRUE(first->waitFor("database down")) << first->screen();
  const auto kept = keptFile();
  ASSERT_TRUE(kept.has_value());
  quitWith(*first, "q");

  // One editor waits until the test lets it end; the other ends at once.
  auto editor = [&](const std::string& name, const std::string& script) {
    home.write(name, "#!/bin/sh\n" + script);
    fs::permissions(home.path() / name, fs::perms::owner_all);
    return testing_support::TmuxOptions{.env = {{"EDITOR", (home.path() / name).string()}},
                                        .columns = 220,
                                        .workingDir = home.path().string()};
  };
  auto mine = start(editor("mine.sh", "sed -i 's/^status: .*/status: done/' \"$1\"\n"
                                      "touch \"$HOME/mine-open\"\n"
                                      "while [ ! -e \"$HOME/mine-go\" ]; do sleep 0.02; done\n"));
  mine->keys({"e"});
  ASSERT_TRUE(testing_support::eventually([&] { return fs::exists(home.path() / "mine-open"); }));
  auto theirs = start(editor("theirs.sh", "sed -i 's/^title: .*/title: Their careful words/' \"$1\"\n"));
  theirs->keys({"e"});
  ASSERT_TRUE(waitForWords(*theirs, "(the edit is kept in " + *kept + ")")) << theirs->screen();
  const std::string theirText = home.read(*kept).value_or("");
  ASSERT_NE(theirText.find("title: Their careful words"), std::string::npos) << theirText;

  service.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  service.clearRequests();
  home.write("mine-go", "");
  // The status line wraps where the bar's count stands at its right end.
  ASSERT_TRUE(waitForWords(*mine, *kept + " since this one opened, and it stays.")) << words(*mine);
  EXPECT_NE(words(*mine).find("Task updated from the edit kept in " + *kept + "; another edit was kept in "),
            std::string::npos)
      << words(*mine);
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_EQ(home.read(*kept), theirText);
  EXPECT_TRUE(fs::exists(*kept + ".base"));
  quitWith(*mine, "q");
  quitWith(*theirs, "q");
}

// The previous release kept an edit under the name of context "main". With
// QV_API_URL pointing the run at another service, `e` edits that service's
// task of the same ID: the old edit is not opened there, not sent there, and
// stays where it was.
TEST_F(TuiEditor, AnEditTheLastReleaseKeptForAContextIsNotOpenedOnTheServiceQVAPIURLNames) {
  const std::string typed = documentOfA("Hours of typing");
  const std::string earlier = plantEarlierEdit("main", typed, documentOfA("Write report"));

  FakeService other;
  other.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[{"id":")" + kTaskA + R"(","title":"Write report","status":"todo"}]})");
  other.on("GET", "/api/v1/todolist/" + kTaskA)
      .replyJSON(200, R"({"id":")" + kTaskA + R"(","title":"Write report","status":"todo","description":"Elsewhere"})");
  other.on("POST", "/api/v1/todolist/" + kTaskA).replyJSON(200, R"({"id":")" + kTaskA + R"("})");
  other.on("GET", "/api/v1/health").reply(200);
  auto options = editorOptions("cp \"$1\" \"$HOME/handed\"\nsed -i 's/^status: .*/status: done/' \"$1\"\n");
  options.env.emplace_back("QV_API_URL", other.url());
  auto tui = start(options);
  tui->keys({"e"});
  ASSERT_TRUE(tui->waitFor("Task updated.")) << tui->screen();
  EXPECT_EQ(tui->screen().find("earlier qv"), std::string::npos) << tui->screen();
  EXPECT_NE(home.read("handed").value_or("").find("Elsewhere"), std::string::npos);
  auto sent = other.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"status":"done"})");
  EXPECT_TRUE(service.requestsFor("POST", "/api/v1/todolist/" + kTaskA).empty());
  EXPECT_EQ(home.read(earlier), typed);
  EXPECT_EQ(keptFile(), earlier);
  quitWith(*tui, "q");
}

// On the context's own service the previous release's edit is opened and
// moved to stay with the service's task. The notice says so after the
// editor closes, on the line that ends the save, where it can be read.
TEST_F(TuiEditor, TheNoticeOfAMovedEarlierEditIsOnScreenAfterTheEditorCloses) {
  const std::string earlier =
      plantEarlierEdit("main", documentOfA("Hours of typing"), documentOfA("Write report"));
  auto options = editorOptions("sed -i 's/^status: .*/status: done/' \"$1\"\n");
  options.columns = 220;
  auto tui = start(options);
  tui->keys({"e"});
  ASSERT_TRUE(waitForWords(*tui, "which an earlier qv kept for the context main.")) << tui->screen();
  EXPECT_NE(words(*tui).find("Task updated from the edit kept in " + keptFolder().string() + "/"), std::string::npos)
      << tui->screen();
  auto updates = service.requestsFor("POST", "/api/v1/todolist/" + kTaskA);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].body, R"({"title":"Hours of typing","status":"done"})");
  EXPECT_FALSE(fs::exists(earlier));
  EXPECT_TRUE(fs::is_empty(keptFolder()));
  quitWith(*tui, "q");
}

}  // namespace
