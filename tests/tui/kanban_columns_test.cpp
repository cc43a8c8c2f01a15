// A kanban column whose query failed: it must not look like a column without
// tasks, and the status line says why it could not be loaded.
#include <gtest/gtest.h>

#include <string>

#include "model_driver.h"
#include "support/service_client.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace kanban_columns_test {

using tui::appView;

// Each test gets a logged-in home whose only board, board-1, has four columns, and opens it with
// opened(); a test may register routes again to change the board.
class KanbanColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = home.service;
    // The to-do list endpoint answers with no items, so only the kanban requests shape what the
    // tests see.
    s.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[]})");
    s.on("GET", "/api/v1/kanban/boards")
        .replyJSON(200, R"({"owned_boards":[{"id":"board-1","name":"Ops","columns":[]}],"shared_boards":[]})");
    // The third column's name carries an escape character, which must not reach the terminal raw
    // in either the frame or the status line.
    s.on("GET", "/api/v1/kanban/boards/board-1")
        .replyJSON(200, R"({"id":"board-1","name":"Ops","columns":[{"name":"Todo","query":"todo"},)"
                        R"({"name":"Empty","query":"empty"},{"name":"Broken\u001b[2J","query":"broken"},)"
                        R"({"name":"Gone","query":"gone"}]})");
    queries(R"({"data":[],"total":0,"page":1})");
  }

  // Every column's query answers `ok`, except those named broken and gone.
  void queries(const std::string& ok) {
    // The handler picks its reply by finding the quoted query in the request body: "broken" gets a
    // 400 whose message holds control characters, "gone" gets a 500, and any other column gets
    // `ok`.
    home.service.on("POST", "/api/v1/kanban/boards/board-1/query")
        .respond([ok](const testing_support::RecordedRequest& r) {
          if (r.body.find(R"("broken")") != std::string::npos)
            return testing_support::Reply::json(400, R"({"message":"syntax\u001b]0;pwned\u0007 near broken"})");
          if (r.body.find(R"("gone")") != std::string::npos)
            return testing_support::Reply::json(500, R"({"message":"store down"})");
          return testing_support::Reply::json(200, ok);
        });
  }

  // Key "6" and then "enter" take the model from the start screen to the kanban view, and the top
  // screen is checked before the driver is handed back.
  tui_testing::Driver opened() {
    auto model = tui::New("v", config::Selection{});
    EXPECT_TRUE(model.has_value());
    tui_testing::Driver d(std::move(*model));
    d.start();
    d.key("6");
    d.key("enter");
    EXPECT_EQ(d.model.screens.top(), appView::kanban);
    return d;
  }

  // The refresh test relies on a later on() for a board route taking effect over the reply
  // registered in SetUp.
  testing_support::LoggedInHome home;
};

TEST_F(KanbanColumns, AColumnThatCouldNotBeLoadedSaysSoAndTheStatusLineGivesTheError) {
  auto d = opened();
  const std::string frame = d.frame();
  // An empty column keeps its count; the failed ones say they could not be
  // loaded, their names made safe for the terminal.
  EXPECT_NE(frame.find("▼ Todo (0)"), std::string::npos) << frame;
  EXPECT_NE(frame.find("▼ Empty (0)"), std::string::npos) << frame;
  // In the frame the escape byte is shown as U+FFFD, and a failed column shows no count at all.
  EXPECT_NE(frame.find("▼ Broken\uFFFD[2J (could not be loaded)"), std::string::npos) << frame;
  EXPECT_NE(frame.find("▼ Gone (could not be loaded)"), std::string::npos) << frame;
  // The status line lists both failures in column order; the quoted column name shows the escape
  // as \x1b, while the server message has each control character replaced with U+FFFD.
  EXPECT_EQ(d.model.statusMsg,
            tui::errorStyle.Render("Error: 2 columns could not be loaded: \"Broken\\x1b[2J\": API error: "
                                   "syntax\uFFFD]0;pwned\uFFFD near broken; \"Gone\": API error: store down"));
}

TEST_F(KanbanColumns, ARefreshThatLoadsEveryColumnClearsTheError) {
  auto d = opened();
  // With Gone as the only column, the refresh fails on exactly one column, and the message uses
  // the singular wording.
  home.service.on("GET", "/api/v1/kanban/boards/board-1")
      .replyJSON(200, R"({"id":"board-1","name":"Ops","columns":[{"name":"Gone","query":"gone"}]})");
  d.key("r");
  EXPECT_EQ(d.model.statusMsg, tui::errorStyle.Render("Error: column \"Gone\" could not be loaded: API error: store down"));
  home.service.on("GET", "/api/v1/kanban/boards/board-1")
      .replyJSON(200, R"({"id":"board-1","name":"Ops","columns":[{"name":"Todo","query":"todo"}]})");
  d.key("r");
  // Once every column loads, the earlier error is gone and the status shows "Refreshing..."
  // instead.
  EXPECT_EQ(d.model.statusMsg, "Refreshing...");
  EXPECT_NE(d.frame().find("▼ Todo (0)"), std::string::npos);
}

}  // namespace kanban_columns_test
