// The model's message loop without a terminal: resources switched by digit,
// letter and colon command, the filter as you type, refresh, the status line
// texts and the frame's pieces.
#include "tui/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/service_client.h"
#include "model_driver.h"
#include "support/env_guard.h"
#include "plain_text.h"
#include "tui/styles.h"

namespace model_test {

using tui::ResourceType;
using tui_testing::Driver;

// Builds one task's JSON by plain concatenation with no escaping, so ids and titles must contain
// no quotes. Each task carries the single tag "ops".
std::string task(const std::string& id, const std::string& title, const std::string& status) {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","status":")" + status + R"(","tags":["ops"]})";
}

class ModelTest : public ::testing::Test {
 protected:
  // Each test starts with a fake service that lists three tasks, one budget and no expenses, and
  // answers the health probe with 200. A test changes a route's reply by calling on again for it.
  void SetUp() override {
    service().on("GET", "/api/v1/todolist")
        .replyJSON(200, R"({"items":[)" + task("aaaaaaaa-1111", "Write report", "todo") + "," +
                            task("bbbbbbbb-2222", "Fix bug", "done") + "," +
                            task("cccccccc-3333", "Plan sprint", "in-progress") + "]}");
    service().on("GET", "/api/v1/budget")
        .replyJSON(200, R"({"budgets":[{"id":"b1111111-x","name":"Food","initialAmount":{"amount":100,"currency":"EUR"}}],"count":1})");
    service().on("GET", "/api/v1/expense").replyJSON(200, R"({"expenses":[]})");
    service().on("GET", "/api/v1/health").reply(200);
  }

  // The fake service is a member of the logged-in home fixture, so it lasts as long as the test.
  testing_support::FakeService& service() { return home.service; }

  // Builds the model with a default selection, which here yields the home's "test" context, then
  // runs Init and sends the window size.
  Driver started(int width = 100, int height = 30) {
    auto model = tui::New("0.99.12", config::Selection{});
    EXPECT_TRUE(model.has_value()) << model.error().message;
    Driver d(std::move(*model));
    d.start(width, height);
    return d;
  }

  std::vector<std::string> rowIDs(const Driver& d) const {
    std::vector<std::string> ids;
    // The first cell of each shown row is the shortened id, so ids compare as eight-character
    // prefixes.
    for (const auto& row : d.model.currentView()->table().Rows()) ids.push_back(row[0]);
    return ids;
  }

  // Counts the GET requests the fake service saw for that exact path.
  std::size_t requestsTo(const std::string& path) const { return home.service.requestsFor("GET", path).size(); }

  testing_support::LoggedInHome home;
};

TEST_F(ModelTest, StartsOnTheTasksListWithTheContextInTheHeader) {
  auto model = tui::New("0.99.12", config::Selection{});
  ASSERT_TRUE(model.has_value());
  Driver d(std::move(*model));
  // Before any window size arrives, the view is only the loading text.
  EXPECT_EQ(d.frame(), "Loading...");
  d.start();
  EXPECT_EQ(d.model.header.contextName, "test");
  EXPECT_EQ(d.model.header.apiURL, service().url());
  EXPECT_TRUE(d.model.header.live);
  // Starting schedules exactly one liveness timer, and the task list is already loaded because the
  // driver runs commands inline.
  EXPECT_EQ(d.ticks, 1);
  EXPECT_EQ(d.model.currentView()->ItemCount(), 3);
  EXPECT_EQ(rowIDs(d), (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb", "cccccccc"}));
  const std::string frame = d.frame();
  EXPECT_NE(frame.find("Tasks(3)"), std::string::npos);
  EXPECT_NE(frame.find("Write report"), std::string::npos);
  EXPECT_NE(frame.find("0.99.12"), std::string::npos);
  EXPECT_NE(frame.find("127.0.0.1"), std::string::npos);
}

TEST_F(ModelTest, ResourcesSwitchByDigitLetterAndColonCommand) {
  auto d = started();
  d.key("2");
  EXPECT_EQ(d.model.lists.current, ResourceType::Budgets);
  // Switching to a list not yet loaded fetches it once.
  EXPECT_EQ(requestsTo("/api/v1/budget"), 1u);
  EXPECT_NE(d.frame().find("Budgets(1)"), std::string::npos);

  d.key("t");
  EXPECT_EQ(d.model.lists.current, ResourceType::Tasks);
  // A list that has items is shown without a new call.
  EXPECT_EQ(requestsTo("/api/v1/todolist"), 1u);

  d.key("b");
  EXPECT_EQ(d.model.lists.current, ResourceType::Budgets);
  EXPECT_EQ(requestsTo("/api/v1/budget"), 1u);

  // "e" edits in the list; ":e" is the short name of Expenses.
  d.command("e");
  EXPECT_EQ(d.model.lists.current, ResourceType::Expenses);
  // A recognized command leaves the status empty.
  EXPECT_EQ(d.model.statusMsg, "");
  // An empty list is loaded again each time it becomes current.
  d.command("TASKS");
  // The expense list is empty, so it was fetched by :e and again by 3: two requests.
  d.key("3");
  EXPECT_EQ(requestsTo("/api/v1/expense"), 2u);
  // Surrounding spaces are trimmed, and a digit works as a command too.
  d.command("  1  ");
  EXPECT_EQ(d.model.lists.current, ResourceType::Tasks);
}

TEST_F(ModelTest, ColonCommandsSetTheirStatusTexts) {
  auto d = started();
  d.command("foo bar");
  EXPECT_EQ(d.model.statusMsg, "Unknown command: foo bar");
  d.command("Q");
  // An uppercase Q is not the quit command, although an uppercase TASKS switched lists.
  EXPECT_EQ(d.model.statusMsg, "Unknown command: Q");
  EXPECT_FALSE(d.quit);
  d.command("r");
  EXPECT_EQ(d.model.statusMsg, "Refreshing...");
  EXPECT_EQ(requestsTo("/api/v1/todolist"), 2u);
  d.key(":");
  d.key("esc");
  EXPECT_EQ(d.model.input.mode, tui::appMode::normal);
  d.command("");
  EXPECT_EQ(d.model.statusMsg, "Refreshing...");
  // Spaces around q are trimmed, so it quits.
  d.command("  q  ");
  EXPECT_TRUE(d.quit);
}

TEST_F(ModelTest, TheDotStaysRedUntilAProbeGetsA200AndEveryTickProbesAgain) {
  // Health answers 503 before New runs, so the model starts offline.
  service().on("GET", "/api/v1/health").reply(503);
  auto model = tui::New("0.99.12", config::Selection{});
  ASSERT_TRUE(model.has_value());
  EXPECT_FALSE(model->header.live);
  Driver d(std::move(*model));
  d.start();
  EXPECT_FALSE(d.model.header.live);
  // The two dot styles must render differently, or the frame checks below would prove nothing.
  ASSERT_NE(tui::offlineDotStyle.Render("●"), tui::liveDotStyle.Render("●"));
  EXPECT_NE(d.frame().find(tui::offlineDotStyle.Render("●")), std::string::npos);

  service().on("GET", "/api/v1/health").reply(200);
  // A tick probes health again and starts the next timer: two timers, two probes.
  d.send(tui::livenessTickMsg{});
  EXPECT_TRUE(d.model.header.live);
  EXPECT_EQ(d.ticks, 2);
  EXPECT_EQ(requestsTo("/api/v1/health"), 2u);
  EXPECT_NE(d.frame().find(tui::liveDotStyle.Render("●")), std::string::npos);
  // A failed probe is shown by the dot alone.
  EXPECT_EQ(d.model.statusMsg, "");
}

TEST_F(ModelTest, ListKeysOutsideTasksSayWhatIsSupported) {
  auto d = started();
  d.key("2");
  d.key("e");
  // e, n and w are task-only actions. On another list each sets a status, hands nothing to an
  // outside process and leaves the list current.
  EXPECT_EQ(d.model.statusMsg, "Edit only supported for tasks");
  EXPECT_EQ(d.model.lists.current, ResourceType::Budgets);
  d.key("n");
  EXPECT_EQ(d.model.statusMsg, "New only supported for tasks");
  d.key("w");
  EXPECT_EQ(d.model.statusMsg, "Workspaces only supported for tasks");
  EXPECT_TRUE(d.handOvers.empty());
  d.key("1");
  // Switching lists clears the status message.
  EXPECT_EQ(d.model.statusMsg, "");
}

TEST_F(ModelTest, FilterAppliesAsYouTypeCommitsAndClears) {
  auto d = started();
  d.key("/");
  EXPECT_EQ(d.model.input.mode, tui::appMode::filter);
  // The filter applies while typing, even in capitals, but filterText stays empty until enter
  // commits it.
  d.type("DO");
  // "todo" and "done" both hold "do"; "in-progress" does not.
  EXPECT_EQ(rowIDs(d), (std::vector<std::string>{"aaaaaaaa", "bbbbbbbb"}));
  EXPECT_EQ(d.model.lists.filterText, "");
  d.key("down");
  // Selection moves within the filtered rows while the typed text stays.
  EXPECT_EQ(d.model.currentView()->GetSelectedID(), "bbbbbbbb");
  EXPECT_EQ(d.model.input.filter.Value(), "DO");
  d.type("ne ");
  d.key("enter");
  EXPECT_EQ(d.model.input.mode, tui::appMode::normal);
  // Enter commits the whole typed text, trailing space included. It matches no row, yet the title
  // still counts all three items.
  EXPECT_EQ(d.model.lists.filterText, "DOne ");
  EXPECT_TRUE(rowIDs(d).empty());
  EXPECT_NE(d.frame().find("Tasks(3)"), std::string::npos);

  d.key("/");
  d.type("bug");
  EXPECT_EQ(rowIDs(d), (std::vector<std::string>{"bbbbbbbb"}));
  // Esc leaves filter mode and clears the committed filter too, so every row shows again.
  d.key("esc");
  EXPECT_EQ(d.model.lists.filterText, "");
  EXPECT_EQ(rowIDs(d).size(), 3u);
}

TEST_F(ModelTest, ASwitchClearsTheCommittedFilterOfTheListItLeaves) {
  auto d = started();
  d.key("/");
  d.type("bug");
  d.key("enter");
  // Leaving the list clears its committed filter, so coming back shows all three rows.
  d.key("2");
  EXPECT_EQ(d.model.lists.filterText, "");
  d.key("1");
  EXPECT_EQ(rowIDs(d).size(), 3u);
}

TEST_F(ModelTest, ALoadFailureShowsOnTheStatusLineAndKeepsTheList) {
  auto d = started();
  // The service's error message holds an escape. The status line shows it with that byte replaced
  // and styled as an error.
  service().on("GET", "/api/v1/todolist").replyJSON(500, R"({"message":"database \u001b[31mdown"})");
  d.key("r");
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: API error: database \xEF\xBF\xBD[31mdown"));
  // The three rows from before survive the failed reload.
  EXPECT_EQ(d.model.currentView()->ItemCount(), 3);
}

TEST_F(ModelTest, CtrlCQuitsFromEveryMode) {
  // ctrl+c quits from normal, command and filter modes, and q quits from normal mode.
  for (std::string setup : {"", ":", "/"}) {
    auto d = started();
    if (!setup.empty()) d.key(setup);
    d.key("ctrl+c");
    EXPECT_TRUE(d.quit) << setup;
  }
  auto d = started();
  d.key("q");
  EXPECT_TRUE(d.quit);
}

TEST_F(ModelTest, TableHeightLeavesElevenLinesForTheChrome) {
  auto d = started(100, 20);
  // Table height is the window height minus 11: 20 gives 9, and 14 gives 3.
  EXPECT_EQ(d.model.tableHeight(), 9);
  EXPECT_EQ(d.model.currentView()->table().Height(), 9);
  d.send(tui::WindowSizeMsg{100, 14});
  EXPECT_EQ(d.model.tableHeight(), 3);
  // Only the current list is resized.
  d.key("2");
  d.send(tui::WindowSizeMsg{120, 40});
  d.key("1");
  // Tasks keeps the height of 3 it had when last current, since the resize came while budgets was
  // shown.
  EXPECT_EQ(d.model.currentView()->table().Height(), 3);
}

TEST_F(ModelTest, ALateListIsDroppedByTheOtherResourcesView) {
  auto d = started();
  d.key("2");
  // A task list arriving while budgets is current leaves the budget view alone, and being empty it
  // does not wipe the task view's three items.
  d.send(tui::tasksLoadedMsg{});
  EXPECT_EQ(d.model.currentView()->ItemCount(), 1);
  EXPECT_EQ(d.model.lists.views.at(ResourceType::Tasks)->ItemCount(), 3);
}

// The screen shows the frame's first lines only: a status message that wraps
// must not push its reason below the last one.
TEST_F(ModelTest, ALongStatusMessageKeepsItsReasonOnTheScreen) {
  // Answers a GET for the first task's path, which the cases pressing d may request.
  service().on("GET", "/api/v1/todolist/aaaaaaaa-1111").replyJSON(200, task("aaaaaaaa-1111", "Write report", "todo"));
  const std::string reason =
      "failed to update task: Post \"http://127.0.0.1:41234/api/v1/todolist/0192f1a4-bbbb-7000-8000-000000000002\": "
      "read tcp 127.0.0.1:50312->127.0.0.1:41234: read: connection reset by peer (the edit is kept in "
      "/tmp/qv-task-Ab12Cd.md)";
  struct Case {
    int width, height;
    std::vector<std::string> keys;
  };
  // Sizes and keys vary so the message wraps differently, with and without d pressed.
  const std::vector<Case> cases = {{120, 30, {}}, {120, 30, {"d"}}, {100, 24, {"d"}}, {72, 20, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys) + " at " + std::to_string(c.width) + "x" + std::to_string(c.height));
    auto d = started(c.width, c.height);
    for (const auto& k : c.keys) d.key(k);
    // An edit result carrying the long reason as its error, for the first task.
    d.send(tui::taskEditedMsg{util::Error{reason}, "aaaaaaaa-1111", ""});
    const auto frameLines = tui::lines(tui::plain(d.frame()));
    // The frame must fit within the screen's height.
    EXPECT_LE(frameLines.size(), static_cast<std::size_t>(c.height));
    // What the terminal shows of the message, its wrapped lines joined.
    std::string shown;
    // Only the lines that fit on the screen count. Words are rejoined with single spaces so
    // wrapping cannot break the substring checks.
    for (std::size_t i = 0; i < std::min(frameLines.size(), static_cast<std::size_t>(c.height)); ++i) {
      std::istringstream words(frameLines[i]);
      for (std::string word; words >> word;) shown += word + " ";
    }
    // Both the head and the tail of the reason must be visible.
    EXPECT_NE(shown.find("Error: failed to update task: Post"), std::string::npos) << d.frame();
    EXPECT_NE(shown.find("connection reset by peer (the edit is kept in /tmp/qv-task-Ab12Cd.md)"), std::string::npos)
        << d.frame();
  }
}

// On a small screen the status line keeps its rows: the content gives them
// up first, then the header its key hints, then the top of the frame, and
// the whole message is drawn on the screen's last lines.
TEST_F(ModelTest, OnASmallScreenTheStatusMessageIsDrawnWhole) {
  const std::string longReason =
      "failed to update task: API error: the task store is read-only (the edit is kept in /tmp/qv-task-Ab12Cd.md)";
  struct Case {
    int width, height;
    std::vector<std::string> keys;
    std::string message;
  };
  std::vector<Case> cases;
  // Sixteen cases: four sizes, with and without d, each with the short success text or the long
  // error.
  for (auto [width, height] : {std::pair{80, 12}, std::pair{40, 10}, std::pair{60, 8}, std::pair{100, 14}})
    for (const auto& keys : {std::vector<std::string>{}, std::vector<std::string>{"d"}})
      for (const auto& message : {std::string("Task updated."), longReason})
        cases.push_back({width, height, keys, message});
  service().on("GET", "/api/v1/todolist/aaaaaaaa-1111").replyJSON(200, task("aaaaaaaa-1111", "Write report", "todo"));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys) + " at " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 ": " + c.message);
    auto d = started(c.width, c.height);
    for (const auto& k : c.keys) d.key(k);
    // An empty taskEditedMsg is the success case, expected to show "Task updated.".
    if (c.message == longReason)
      d.send(tui::taskEditedMsg{util::Error{c.message}, "aaaaaaaa-1111", ""});
    else
      d.send(tui::taskEditedMsg{});
    const auto frameLines = tui::lines(tui::plain(d.frame()));
    ASSERT_LE(frameLines.size(), static_cast<std::size_t>(c.height)) << d.frame();
    // Every word of the message, in order after the mode badge: the count
    // stands at the right of its first line.
    std::vector<std::string> shown;
    for (const auto& line : frameLines) {
      std::istringstream words(line);
      for (std::string word; words >> word;) shown.push_back(word);
    }
    // Words are searched in order from the NORMAL badge, so the message must come after it. A
    // missing word sends at to the end.
    auto at = std::find(shown.begin(), shown.end(), "NORMAL");
    std::istringstream want(c.message == longReason ? "Error: " + c.message : c.message);
    // Each find resumes at the previous word's position, so a word repeated in the message may
    // match the same spot.
    for (std::string word; want >> word && at != shown.end();) at = std::find(at, shown.end(), word);
    EXPECT_NE(at, shown.end()) << d.frame();
    // The frame still begins with the header when anything of it fits.
    EXPECT_NE(frameLines.front().find("qv"), std::string::npos) << d.frame();
  }
}

// A malformed config makes New fail, with a message that begins with the login hint.
TEST(NewModel, AnUnreadableConfigurationIsReported) {
  testing_support::TempHome home;
  testing_support::HomeEnv env(home);
  // The flow sequence is left unclosed, so the YAML cannot parse.
  home.write(".config/qv/config.yaml", "contexts: [unclosed\n");
  auto model = tui::New("v", config::Selection{});
  ASSERT_FALSE(model.has_value());
  EXPECT_TRUE(model.error().message.starts_with("failed to load config (run 'qv login' first): "))
      << model.error().message;
}

}  // namespace
