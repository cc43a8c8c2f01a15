// The context picker and the switch to another context.
#include "tui/context_picker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/service_client.h"
#include "model_driver.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/temp_home.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace context_test {

using Cells = std::vector<std::string>;

// The current context "prod" is the second entry, so the current-context marker and the cursor
// start on different rows. "odd" has a non-HTTP scheme and no user.
config::Config threeContexts() {
  config::Config c;
  c.current_context = "prod";
  c.contexts = {{"dev", {"http://localhost:8080/api/v1", "", "", "me"}},
                {"prod", {"https://api.example.com/api/v1", "", "", "ops"}},
                {"odd", {"ftp://x", "", "", ""}}};
  return c;
}

TEST(ContextPicker, RowsInFileOrderWithTheCurrentOneMarkedAndTheCursorOnTheFirst) {
  tui::ContextPicker picker(threeContexts(), 100, 10);
  EXPECT_EQ(picker.ItemCount(), 3);
  const auto& rows = picker.table().Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Cells{"", "dev", "localhost:8080/api/v1", "me"}));
  EXPECT_EQ(rows[1], (Cells{"*", "prod", "api.example.com/api/v1", "ops"}));
  EXPECT_EQ(rows[2], (Cells{"", "odd", "ftp://x", ""}));
  EXPECT_EQ(picker.table().Cursor(), 0);
}

TEST(ContextPicker, ApiColumnTakesTheRestOfTheWidth) {
  // The third column holds the API URL.
  auto apiWidth = [](const tui::ContextPicker& p) { return p.table().Columns()[2].width; };
  tui::ContextPicker picker(threeContexts(), 100, 10);
  EXPECT_EQ(apiWidth(picker), 41);
  // When the picker shrinks, the API column stops at a floor of 10 columns and stays there even at
  // width 39.
  picker.SetSize(60, 10);
  EXPECT_EQ(apiWidth(picker), 10);
  picker.SetSize(39, 10);
  EXPECT_EQ(apiWidth(picker), 10);
  tui::ContextPicker narrow(threeContexts(), 30, 10);
  EXPECT_EQ(apiWidth(narrow), 35);
}

TEST(ContextPicker, EnterSelectsTheRowsContext) {
  tui::ContextPicker picker(threeContexts(), 100, 10);
  // "j" moves the cursor from dev to prod, so Enter selects "prod".
  picker.Update(tui::KeyMsg{"j"});
  auto cmd = picker.Update(tui::KeyMsg{"enter"});
  auto msg = cmd.run();
  ASSERT_TRUE(msg.is<tui::contextSelectedMsg>());
  EXPECT_EQ(msg.as<tui::contextSelectedMsg>()->name, "prod");
  EXPECT_EQ(tui::stripProtocol("https://http://x"), "x");
}

// Two contexts, each on a fake service of its own.
class ContextSwitch : public ::testing::Test {
 protected:
  // Both fake services answer the task and budget lists with empty lists, so loads succeed on
  // either context; the file starts on "one".
  void SetUp() override {
    for (auto* s : {&first, &second}) {
      s->on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[]})");
      s->on("GET", "/api/v1/budget").replyJSON(200, R"({"budgets":[]})");
    }
    writeConfig("one");
  }

  // Context "one" authenticates with a token and "two" with an API key. Both URLs point at the
  // fakes, and current names the file's current-context.
  void writeConfig(const std::string& current) {
    home.write(".config/qv/config.yaml", "current-context: " + current +
                                             "\ncontexts:\n"
                                             "  - name: one\n    context:\n      api_url: " + first.url() +
                                             "\n      token: t1\n      user: alice\n"
                                             "  - name: two\n    context:\n      api_url: " + second.url() +
                                             "\n      api_key: k2\n      user: bob\n");
  }

  // No command-line or environment selection is given, so the run starts on the file's current
  // context.
  tui_testing::Driver started() {
    auto model = tui::New("v", config::Selection{});
    EXPECT_TRUE(model.has_value());
    tui_testing::Driver d(std::move(*model));
    d.start();
    return d;
  }

  testing_support::FakeService first;
  testing_support::FakeService second;
  testing_support::TempHome home;
  testing_support::HomeEnv env{home};
};

TEST_F(ContextSwitch, ByNameSavesTheFileRebuildsTheClientAndReloadsTheList) {
  auto d = started();
  // Budgets is shown before the switch, so the reload after it must be of Budgets, not of Tasks.
  d.key("2");
  d.command("ctx   two");
  EXPECT_EQ(d.model.statusMsg, "Switched to context: two");
  EXPECT_EQ(d.model.header.contextName, "two");
  EXPECT_EQ(d.model.header.userName, "bob");
  EXPECT_EQ(d.model.header.apiURL, second.url());
  EXPECT_EQ(d.model.lists.current, tui::ResourceType::Budgets);
  auto sent = second.requestsFor("GET", "/api/v1/budget");
  ASSERT_EQ(sent.size(), 1u);
  // Two's API key goes out as a Bearer token, which shows the client was rebuilt from the new
  // context.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer k2");
  EXPECT_NE(home.read(".config/qv/config.yaml")->find("current-context: two"), std::string::npos);
  EXPECT_NE(d.frame().find("bob"), std::string::npos);
}

TEST_F(ContextSwitch, AnUnknownNameListsTheAvailableOnes) {
  auto d = started();
  d.command("ctx One");
  // Names match case-sensitively, so "One" is unknown. The styled error is followed by the
  // available names in file order.
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Unknown context: One") + "  Available: one, two");
  EXPECT_EQ(d.model.header.contextName, "one");
  // A failed switch leaves the saved current-context untouched.
  EXPECT_NE(home.read(".config/qv/config.yaml")->find("current-context: one"), std::string::npos);
}

TEST_F(ContextSwitch, ThePickerOpensAndEnterSwitches) {
  auto d = started();
  d.command("context");
  EXPECT_EQ(d.model.screens.top(), tui::appView::contextPicker);
  EXPECT_NE(d.frame().find("Contexts(2)"), std::string::npos);
  // Esc does more than hide the picker: the picker is dropped entirely.
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), tui::appView::list);
  EXPECT_EQ(d.model.screens.contextPicker(), nullptr);

  d.command("ctx");
  // "down" moves from "one" to "two" before Enter.
  d.key("down");
  d.key("enter");
  EXPECT_EQ(d.model.screens.top(), tui::appView::list);
  EXPECT_EQ(d.model.header.contextName, "two");
  EXPECT_EQ(d.model.screens.contextPicker(), nullptr);
}

// A run started on a context named by --context or QV_CONTEXT: once the user
// picks another, the next load must not pull the run back to the first.
TEST_F(ContextSwitch, APickedContextHoldsOverTheOneTheRunStartedWith) {
  struct Case {
    const char* label;
    config::Selection selection;
  };
  // The first case names "one" as the flag's selection and the second as the environment's, while
  // the file says "two", so the run starts on "one".
  const Case cases[] = {{"--context", {"one", {}}}, {"QV_CONTEXT", {"", {.context = "one"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeConfig("two");
    auto model = tui::New("v", c.selection);
    ASSERT_TRUE(model.has_value());
    tui_testing::Driver d(std::move(*model));
    d.start();
    EXPECT_EQ(d.model.header.contextName, "one");

    d.command("ctx two");
    EXPECT_EQ(d.model.header.contextName, "two");
    d.command("ctx");
    ASSERT_NE(d.model.screens.contextPicker(), nullptr);
    const auto& rows = d.model.screens.contextPicker()->table().Rows();
    ASSERT_EQ(rows.size(), 2u);
    // After the switch, the picker marks "two" as current rather than the run's starting context.
    EXPECT_EQ(rows[0][0], "");
    EXPECT_EQ(rows[1][0], "*");
    d.key("esc");
    // The refresh must go to "two": first saw only its start-up load, second saw the switch's
    // reload plus this one.
    d.key("r");
    EXPECT_EQ(first.requestsFor("GET", "/api/v1/todolist").size(), 1u);
    EXPECT_EQ(second.requestsFor("GET", "/api/v1/todolist").size(), 2u);
    // The fakes outlive each case, so their logs are cleared before the next case.
    first.clearRequests();
    second.clearRequests();
  }
}

TEST_F(ContextSwitch, AResourceSwitchLeavesThePickerOnScreen) {
  auto d = started();
  d.command("ctx");
  d.key("2");  // the picker's key, not a switch
  EXPECT_EQ(d.model.lists.current, tui::ResourceType::Tasks);
  // A colon resource command switches the list under the picker and loads budgets from the current
  // service, while the picker stays on top.
  d.command("budgets");
  EXPECT_EQ(d.model.lists.current, tui::ResourceType::Budgets);
  EXPECT_EQ(d.model.screens.top(), tui::appView::contextPicker);
  EXPECT_NE(d.frame().find("Contexts(2)"), std::string::npos);
  EXPECT_EQ(first.requestsFor("GET", "/api/v1/budget").size(), 1u);
}

TEST_F(ContextSwitch, ASaveReloadsTheTasksListOnlyOnceItExistsAgain) {
  auto d = started();
  d.key("2");
  d.command("ctx two");  // the lists start afresh: only Budgets exists
  // With no Tasks list built yet, a save message only sets the status and requests no task reload.
  d.send(tui::taskEditedMsg{});
  EXPECT_EQ(d.model.statusMsg, "Task updated.");
  d.send(tui::newTaskCreatedMsg{});
  EXPECT_EQ(d.model.statusMsg, "Task created.");
  EXPECT_TRUE(second.requestsFor("GET", "/api/v1/todolist").empty());
  // "1" builds the Tasks list, which loads once; the following save reloads it again, giving two
  // requests.
  d.key("1");
  d.send(tui::taskEditedMsg{});
  EXPECT_EQ(second.requestsFor("GET", "/api/v1/todolist").size(), 2u);
}

TEST_F(ContextSwitch, ACommandStartedBeforeTheSwitchKeepsTheOldClient) {
  auto d = started();
  // Both commands are built before the switch, so they are bound to the first service's client.
  const tui::Cmd inFlight = d.model.currentView()->LoadData();
  const tui::Cmd probe = tui::livenessProbe(d.model.client);
  d.command("ctx two");
  ASSERT_EQ(d.model.header.contextName, "two");
  first.clearRequests();
  second.clearRequests();
  // Run after the switch, they still reach the first service and leave the second untouched.
  EXPECT_TRUE(inFlight.run().is<tui::tasksLoadedMsg>());
  probe.run();
  EXPECT_EQ(first.requestsFor("GET", "/api/v1/todolist").size(), 1u);
  EXPECT_EQ(first.requestsFor("GET", "/api/v1/health").size(), 1u);
  EXPECT_EQ(second.requestCount(), 0u);
  // The next tick probes the new context's service.
  d.send(tui::livenessTickMsg{});
  EXPECT_EQ(second.requestsFor("GET", "/api/v1/health").size(), 1u);
}

// Home's reply lands after the switch to two: a list of home's tasks under
// two's name would send home's IDs to two's service on the next key.
TEST_F(ContextSwitch, AReplyToARequestMadeBeforeTheSwitchFillsNoScreenOfTheNewContext) {
  // Builds the smallest task record the list and detail views accept.
  auto taskJSON = [](const std::string& id, const std::string& title) {
    return R"({"id":")" + id + R"(","title":")" + title + R"(","status":"todo"})";
  };
  const std::string homeTask = "11111111-0000-4000-8000-00000000000a";
  const std::string workTask = "22222222-0000-4000-8000-00000000000b";
  first.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + taskJSON(homeTask, "Home chore") + "]}");
  first.on("GET", "/api/v1/todolist/" + homeTask).replyJSON(200, taskJSON(homeTask, "Home chore"));
  second.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[)" + taskJSON(workTask, "Work item") + "]}");
  second.on("GET", "/api/v1/todolist/" + workTask).replyJSON(200, taskJSON(workTask, "Work item"));

  // What was asked of home before the switch, and is still on its way.
  struct Case {
    const char* label;
    std::vector<std::string> keys;  // after the first load; none: the first load itself
  };
  // Each case leaves a different request to the first service unanswered when the switch happens.
  const Case cases[] = {
      {"the first load at start-up", {}},
      {"a reload", {"r"}},
      {"a task's detail", {"d"}},
      {"a task fetched for the editor", {"e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    writeConfig("one");
    auto model = tui::New("v", config::Selection{});
    ASSERT_TRUE(model.has_value());
    // Init's command is held instead of run, so its replies can be delivered after the switch.
    tui::Cmd inFlight = model->Init();
    tui_testing::Driver d(std::move(*model));
    // The background calls of `cmd` end, and their messages reach the loop.
    auto deliver = [&](const tui::Cmd& cmd) {
      // A non-batch command is treated as a batch of one; only Func children are run and their
      // results sent, so ticks and other kinds are skipped.
      for (const auto& call : cmd.kind() == tui::Cmd::Kind::Batch ? cmd.children() : std::vector{cmd})
        if (call.kind() == tui::Cmd::Kind::Func) d.send(call.run());
    };
    // A window size is sent first so the views have a size to lay out.
    d.send(tui::WindowSizeMsg{100, 30});
    if (!c.keys.empty()) {
      deliver(inFlight);
      // Update is called directly so that the command for the key is kept as the in-flight work
      // instead of being run at once.
      auto [next, cmd] = d.model.Update(tui::KeyMsg{c.keys.front()});
      d.model = std::move(next);
      inFlight = cmd;
    }
    d.command("ctx two");
    ASSERT_EQ(d.model.header.contextName, "two");
    // By now the list already holds two's single task.
    ASSERT_EQ(d.model.currentView()->ItemCount(), 1);

    // The stale replies must change nothing: the list stays on top, no editor hand-over starts,
    // and the row is still two's task.
    deliver(inFlight);
    EXPECT_EQ(d.model.screens.top(), tui::appView::list);
    EXPECT_TRUE(d.handOvers.empty());
    ASSERT_EQ(d.model.currentView()->ItemCount(), 1);
    EXPECT_EQ(d.model.currentView()->GetFullID(), workTask);
    EXPECT_EQ(d.model.statusMsg, "Switched to context: two");

    // The row's keys ask two's service for two's task.
    first.clearRequests();
    // Opening the row's detail must ask the second service for its own task ID and send nothing to
    // the first.
    d.key("d");
    EXPECT_EQ(d.model.detailTaskID(), workTask);
    EXPECT_EQ(second.requestsFor("GET", "/api/v1/todolist/" + workTask).size(), 1u);
    EXPECT_TRUE(second.requestsFor("GET", "/api/v1/todolist/" + homeTask).empty());
    EXPECT_EQ(first.requestCount(), 0u);
    second.clearRequests();
  }
}

TEST_F(ContextSwitch, AnUnreadableConfigurationIsAnErrorStatus) {
  auto d = started();
  // The file is broken after start-up, so the switch must fail when it rereads the file.
  home.write(".config/qv/config.yaml", "contexts: [broken\n");
  d.command("ctx two");
  EXPECT_NE(d.model.statusMsg.find("Error: "), std::string::npos) << d.model.statusMsg;
  // The failure keeps the list view and the context the run was on.
  EXPECT_EQ(d.model.screens.top(), tui::appView::list);
  EXPECT_EQ(d.model.header.contextName, "one");
}

}  // namespace
