// Kanban boards: /kanban/boards.
#include "api/board.h"

#include "api/client_internal.h"

namespace api {

void decode(wire::Reader& r, ColumnAction& a) {
  r.field("field", a.field);
  r.field("value", a.value);
  r.field("operation", a.operation);
  r.field("trigger", a.trigger);
  r.field("source", a.source);
}

void encode(wire::Writer& w, const ColumnAction& a) {
  w.field("field", a.field);
  w.field("value", a.value);
  w.field("operation", a.operation);
  w.field("trigger", a.trigger);
  w.field("source", a.source);
}

// Each column's actions list is decoded one element at a time by the ColumnAction decoder above.
void decode(wire::Reader& r, BoardColumn& c) {
  r.field("id", c.id);
  r.field("name", c.name);
  r.field("order", c.order);
  r.field("query", c.query);
  r.field("actions", c.actions);
}

// Only actions is left out when empty. Id, name, order and query are always written, so a new
// column goes out with an empty id and an order of 0 unless they are set.
void encode(wire::Writer& w, const BoardColumn& c) {
  w.field("id", c.id);
  w.field("name", c.name);
  w.field("order", c.order);
  w.field("query", c.query);
  w.omitEmpty("actions", c.actions);
}

void decode(wire::Reader& r, Board& b) {
  r.field("id", b.id);
  r.field("owner_id", b.owner_id);
  r.field("group_id", b.group_id);
  // Presence is checked on the reader apart from the value, so a group_id sent as an empty string
  // still sets the flag while the string stays empty.
  b.has_group_id = r.has("group_id");
  r.field("group_permission", b.group_permission);
  r.field("name", b.name);
  r.field("board_type", b.board_type);
  r.field("columns", b.columns);
  r.field("default_tags", b.default_tags);
  wire::objectField(r, "metadata", b.metadata);
  r.field("project_id", b.project_id);
  r.field("is_active", b.is_active);
  r.field("created_at", b.created_at);
  r.field("created_by", b.created_by);
  r.field("updated_at", b.updated_at);
  r.field("updated_by", b.updated_by);
}

void decode(wire::Reader& r, BoardWithMeta& b) {
  // A listed board's keys sit beside is_owner in one object. So the Board decoder reads the same
  // reader first, and the ownership flag is read after it.
  decode(r, static_cast<Board&>(b));
  r.field("is_owner", b.is_owner);
}

void decode(wire::Reader& r, BoardListResponse& l) {
  r.field("owned_boards", l.owned_boards);
  r.field("shared_boards", l.shared_boards);
}

void encode(wire::Writer& w, const QueryBoardTasksRequest& q) {
  w.field("query", q.query);
  // Page and page size are always sent, even when zero.
  w.field("page", q.page);
  w.field("page_size", q.page_size);
}

void decode(wire::Reader& r, QueryBoardTasksResponse& q) {
  r.field("data", q.data);
  r.field("total", q.total);
  r.field("page", q.page);
}

void encode(wire::Writer& w, const CreateTaskInBoardRequest& c) {
  w.field("title", c.title);
  // Only the title is always sent. An empty description, status, tag list or path leaves its key
  // out, so the service fills it.
  w.omitEmpty("description", c.description);
  w.omitEmpty("status", c.status);
  w.omitEmpty("tags", c.tags);
  w.omitEmpty("path", c.path);
}

void encode(wire::Writer& w, const CreateBoardRequest& c) {
  w.field("name", c.name);
  w.field("board_type", c.board_type);
  w.omitEmpty("columns", c.columns);
}

void encode(wire::Writer& w, const UpdateBoardRequest& u) {
  // Unlike the lists, the name is sent or left out by whether the optional is set, not by whether
  // it is empty.
  w.optional("name", u.name);
  w.omitEmpty("columns", u.columns);
  w.omitEmpty("default_tags", u.default_tags);
  w.omitEmpty("metadata", u.metadata);
}

util::Result<BoardListResponse> Client::ListBoards() const {
  return call<BoardListResponse>("GET", "/kanban/boards");
}

util::Result<Board> Client::GetBoard(std::string_view id) const {
  // The id goes into the path as one encoded segment through requestPath. An id of "." or ".."
  // fails before anything is sent.
  return call<Board>("GET", requestPath("/kanban/boards/{}", id));
}

util::Result<Board> Client::CreateBoard(const CreateBoardRequest& req) const {
  return call<Board>("POST", "/kanban/boards", req);
}

util::Result<Board> Client::UpdateBoard(std::string_view id, const UpdateBoardRequest& req) const {
  return call<Board>("PUT", requestPath("/kanban/boards/{}", id), req);
}

util::Result<QueryBoardTasksResponse> Client::QueryBoardTasks(std::string_view id,
                                                              const QueryBoardTasksRequest& req) const {
  // The query and its paging travel in the POST body, not in the URL.
  return call<QueryBoardTasksResponse>("POST", requestPath("/kanban/boards/{}/query", id), req);
}

util::Result<Task> Client::CreateTaskInBoard(std::string_view id, const CreateTaskInBoardRequest& req) const {
  return call<Task>("POST", requestPath("/kanban/boards/{}/tasks", id), req);
}

}  // namespace api
