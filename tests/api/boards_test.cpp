/*
 * Tests the client's kanban board calls against canned service replies through the endpoint_check
 * helpers. A table of cases pairs each call with the HTTP method, path and JSON body the service
 * must receive, a reply to return, and the text a `show` projection must make of the decoded
 * result. Further tests decode a full list reply field by field, map failing replies to the
 * client's error texts, check that ids such as ".." are refused with no request sent, and require
 * board metadata to be a JSON object.
 */
#include <gtest/gtest.h>

#include "api/board.h"
#include "api/client.h"
#include "api/json_value.h"
#include "endpoint_check.h"

namespace boards_test {

using api::Board;
using api::BoardColumn;
using api::Client;
using api::ColumnAction;
using endpoint_check::Case;
using endpoint_check::done;
using endpoint_check::show;

// Reply for every case that decodes a Board; since those cases project through boardName, each
// expects "Alpha" whatever name it sent, e.g. "Beta" in the update case.
constexpr const char* kBoard = R"({"id":"b-1","name":"Alpha","board_type":"private"})";

// Dereferences the parse result unchecked, so callers pass only literal, well-formed JSON.
api::JsonValue json(std::string_view text) { return *api::JsonValue::parse(text); }

// Must stay in step with kTwoColumnsJSON: the first column has an empty id and no actions, the
// second one action.
std::vector<BoardColumn> twoColumns() {
  return {BoardColumn{"", "Todo", 0, "status:todo", {}},
          BoardColumn{"c-2", "Done", 1, "status:done", {ColumnAction{"status", "done", "set", "enter", "user"}}}};
}

// Expected encoding of twoColumns(): an empty id is still written as "id":"", while an empty
// action list is left out, as the first object shows.
constexpr const char* kTwoColumnsJSON =
    R"([{"id":"","name":"Todo","order":0,"query":"status:todo"},)"
    R"({"id":"c-2","name":"Done","order":1,"query":"status:done",)"
    R"("actions":[{"field":"status","value":"done","operation":"set","trigger":"enter","source":"user"}]}])";

// Projection that lets every Board case compare one string.
std::string boardName(const Board& b) { return b.name; }

TEST(BoardEndpoints, EachSendsItsMethodPathAndBody) {
  endpoint_check::runCases({
      {"list", "GET", "/kanban/boards", "", R"({"owned_boards":[{"name":"Mine"}],"shared_boards":[]})",
       [](const Client& c) {
         // Reads the first owned board with at(), so this reply must list one.
         return show(c.ListBoards(), [](const api::BoardListResponse& l) { return l.owned_boards.at(0).name; });
       },
       "Mine"},
      {"get", "GET", "/kanban/boards/b-1", "", kBoard, [](const Client& c) { return show(c.GetBoard("b-1"), boardName); },
       "Alpha"},
      {"get with a slash in the id", "GET", "/kanban/boards/b%2F1%20x", "", kBoard,
       [](const Client& c) { return show(c.GetBoard("b/1 x"), boardName); }, "Alpha"},
      {"create with columns", "POST", "/kanban/boards",
       std::string(R"({"name":"Alpha","board_type":"private","columns":)") + kTwoColumnsJSON + "}", kBoard,
       [](const Client& c) { return show(c.CreateBoard({"Alpha", "private", twoColumns()}), boardName); }, "Alpha"},
      {"create without columns", "POST", "/kanban/boards", R"({"name":"Alpha","board_type":"shared"})", kBoard,
       [](const Client& c) { return show(c.CreateBoard({"Alpha", "shared", {}}), boardName); }, "Alpha"},
      {"update every field", "PUT", "/kanban/boards/b-1",
       std::string(R"({"name":"Beta","columns":)") + kTwoColumnsJSON +
           R"(,"default_tags":["x","y"],"metadata":{"projectDir":"/src"}})",
       kBoard,
       [](const Client& c) {
         // Fields go in as name, columns, default_tags, metadata, and the body keeps that order;
         // the later empty-name case shows an empty name is still sent while empty columns, tags
         // and an empty metadata object are omitted.
         return show(c.UpdateBoard("b-1", {"Beta", twoColumns(), {"x", "y"}, json(R"({"projectDir":"/src"})")}),
                     boardName);
       },
       "Alpha"},
      {"update that sets nothing", "PUT", "/kanban/boards/b-1", "{}", kBoard,
       [](const Client& c) { return show(c.UpdateBoard("b-1", {}), boardName); }, "Alpha"},
      {"update to an empty name", "PUT", "/kanban/boards/b-1", R"({"name":""})", kBoard,
       [](const Client& c) { return show(c.UpdateBoard("b-1", {std::string(), {}, {}, json("{}")}), boardName); },
       "Alpha"},
      {"query tasks", "POST", "/kanban/boards/b-1/query", R"({"query":"status:todo","page":2,"page_size":20})",
       R"({"data":[{"id":"t-1","title":"One"}],"total":7,"page":2})",
       [](const Client& c) {
         // Arguments are query, page, page_size; the projection joins the first task id, total and
         // page, giving "t-1 7 2".
         return show(c.QueryBoardTasks("b-1", {"status:todo", 2, 20}), [](const api::QueryBoardTasksResponse& r) {
           return r.data.at(0).id + " " + std::to_string(r.total) + " " + std::to_string(r.page);
         });
       },
       "t-1 7 2"},
      {"query tasks with zero values", "POST", "/kanban/boards/b-1/query", R"({"query":"","page":0,"page_size":0})",
       R"({"data":null,"total":0})",
       [](const Client& c) {
         // A default request still sends all three keys with zero values, and a null "data"
         // decodes to an empty list, so the size prints "0".
         return show(c.QueryBoardTasks("b-1", {}),
                     [](const api::QueryBoardTasksResponse& r) { return std::to_string(r.data.size()); });
       },
       "0"},
      {"task with a title only", "POST", "/kanban/boards/b-1/tasks", R"({"title":"Write"})", R"({"id":"t-9"})",
       [](const Client& c) {
         // Arguments are title, description, status, tags, path; empty ones are left out, so only
         // the title is sent.
         return show(c.CreateTaskInBoard("b-1", {"Write", "", "", {}, ""}), [](const api::Task& t) { return t.id; });
       },
       "t-9"},
      {"task with every field", "POST", "/kanban/boards/b-1/tasks",
       R"({"title":"Write","description":"d","status":"todo","tags":["a","b"],"path":"/docs"})", R"({"id":"t-9"})",
       [](const Client& c) {
         return show(c.CreateTaskInBoard("b-1", {"Write", "d", "todo", {"a", "b"}, "/docs"}),
                     [](const api::Task& t) { return t.id; });
       },
       "t-9"},
  });
}

// Null ids become empty strings, timestamps are kept as the text received (even "yesterday"), and
// the unknown key is ignored rather than failing the decode.
TEST(BoardEndpoints, ListKeepsOwnershipInlineAndBoardTimesVerbatim) {
  auto list = endpoint_check::replyTo([](const Client& c) { return c.ListBoards(); }, 200, R"({
    "owned_boards": [{
      "id": "b-1", "owner_id": "u-1", "group_id": null, "name": "Alpha", "board_type": "private",
      "columns": [{"id": "c-1", "name": "Todo", "order": 3, "query": "status:todo",
                   "actions": [{"field": "status", "value": "todo", "operation": "set", "trigger": "enter",
                                "source": "board"}]}],
      "default_tags": ["kanban"], "metadata": {"kanbanPrompt": "go"}, "project_id": null, "is_active": true,
      "created_at": "2025-01-02T03:04:05.000+02:00", "created_by": "u-1", "updated_at": "yesterday",
      "updated_by": "u-2", "is_owner": true, "unknown": 1}],
    "shared_boards": [{"id": "b-2", "name": "Team", "group_permission": "rw", "is_owner": false}]})");
  // Streams the client's message so a decode failure explains itself.
  ASSERT_TRUE(list.has_value()) << list.error().message;
  ASSERT_EQ(list->owned_boards.size(), 1u);
  const api::BoardWithMeta& owned = list->owned_boards[0];
  EXPECT_TRUE(owned.is_owner);
  EXPECT_TRUE(owned.is_active);
  EXPECT_EQ(owned.owner_id, "u-1");
  // JSON null for group_id reads as an empty string, not an error.
  EXPECT_EQ(owned.group_id, "");
  EXPECT_EQ(owned.project_id, "");
  EXPECT_EQ(owned.created_at, "2025-01-02T03:04:05.000+02:00");
  EXPECT_EQ(owned.updated_at, "yesterday");
  EXPECT_EQ(owned.updated_by, "u-2");
  EXPECT_EQ(owned.default_tags, std::vector<std::string>{"kanban"});
  // Metadata is kept as a JSON value and dumps compactly.
  EXPECT_EQ(owned.metadata.dump(), R"({"kanbanPrompt":"go"})");
  ASSERT_EQ(owned.columns.size(), 1u);
  EXPECT_EQ(owned.columns[0].order, 3);
  EXPECT_EQ(owned.columns[0].query, "status:todo");
  ASSERT_EQ(owned.columns[0].actions.size(), 1u);
  EXPECT_EQ(owned.columns[0].actions[0].source, "board");
  ASSERT_EQ(list->shared_boards.size(), 1u);
  EXPECT_FALSE(list->shared_boards[0].is_owner);
  EXPECT_EQ(list->shared_boards[0].group_permission, "rw");
}

TEST(BoardEndpoints, FailuresComeBackAsTheClientsErrors) {
  const endpoint_check::Call getBoard = [](const Client& c) { return show(c.GetBoard("b-1"), boardName); };
  const endpoint_check::Call listBoards = [](const Client& c) {
    // Returns nothing useful; only the error path of ListBoards matters here.
    return show(c.ListBoards(), [](const api::BoardListResponse&) { return ""; });
  };
  struct FailureCase {
    const char* name;
    endpoint_check::Call call;
    int status;
    const char* body;
    const char* want;
  };
  // A "message" wins over "error"; with only "error", that text is used. A 200 reply whose body is
  // an array, has a wrongly typed field or is empty fails as a decode error.
  const FailureCase cases[] = {
      {"service message", getBoard, 404, R"({"error":"not_found","message":"board not found"})",
       "API error: board not found"},
      {"error text only", getBoard, 403, R"({"error":"forbidden"})", "API error: forbidden"},
      {"list reply that is an array", listBoards, 200, "[]", "failed to unmarshal response: "},
      {"wrong type", getBoard, 200, R"({"id":"b-1","is_active":"yes"})", "failed to unmarshal response: "},
      {"empty success body", getBoard, 200, "", "failed to unmarshal response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = endpoint_check::replyTo(c.call, c.status, c.body);
    ASSERT_FALSE(got.has_value());
    // Prefix match, because the decoder's detail after the colon varies by case.
    EXPECT_TRUE(got.error().message.starts_with(c.want)) << got.error().message;
  }
}

// Each board call must reject ".", ".." and an empty id locally.
TEST(BoardEndpoints, AnIdThatWouldClimbOutOfThePathIsRefusedBeforeSending) {
  endpoint_check::ServiceFixture fixture;
  for (const char* id : {"..", ".", ""}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(fixture.client.GetBoard(id).has_value());
    EXPECT_FALSE(fixture.client.UpdateBoard(id, {}).has_value());
    EXPECT_FALSE(fixture.client.QueryBoardTasks(id, {}).has_value());
    EXPECT_FALSE(fixture.client.CreateTaskInBoard(id, {"t", "", "", {}, ""}).has_value());
  }
  // No request reached the service, so refusal happens before sending.
  EXPECT_EQ(fixture.service.requestCount(), 0u);
}

TEST(BoardEndpoints, MetadataIsReadOnlyAsAnObject) {
  using endpoint_check::metadataOf;
  // The second entry's wrapper places each record into shared_boards of a list reply, and its call
  // reads metadata from the first shared board.
  endpoint_check::expectMetadataMustBeAnObject({
      {"board", [](const Client& c) { return metadataOf(c.GetBoard("b-1")); }, {}},
      {"listed board",
       [](const Client& c) -> util::Result<std::string> {
         auto list = c.ListBoards();
         // Passes the client's error through unchanged so the helper sees the original failure.
         if (!list) return std::unexpected(list.error());
         return list->shared_boards.at(0).metadata.dump();
       },
       [](const std::string& record) { return R"({"owned_boards":[],"shared_boards":[)" + record + "]}"; }},
  });
}

}  // namespace
