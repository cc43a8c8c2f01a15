// Kanban boards: columns are saved task queries, and tasks created on a board
// receive its default tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/json_value.h"
#include "api/task.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

// An automation rule of a column.
struct ColumnAction {
  std::string field;
  std::string value;
  std::string operation;
  std::string trigger;
  std::string source;
};

struct BoardColumn {
  std::string id;
  std::string name;
  int64_t order = 0;
  std::string query;
  std::vector<ColumnAction> actions;
};

// The service sends the board times as texts; they are kept verbatim.
struct Board {
  std::string id;
  std::string owner_id;
  std::string group_id;
  // Whether the reply carried group_id (null counts as absent): the detail
  // view shows an empty group, but not a missing one.
  bool has_group_id = false;
  std::string group_permission;
  std::string name;
  std::string board_type;  // "private" or "shared"
  std::vector<BoardColumn> columns;
  std::vector<std::string> default_tags;
  JsonValue metadata;
  std::string project_id;
  bool is_active = false;
  std::string created_at;
  std::string created_by;
  std::string updated_at;
  std::string updated_by;
};

// A board as listed: the board's own keys at the same level, plus ownership.
struct BoardWithMeta : Board {
  bool is_owner = false;
};

struct BoardListResponse {
  std::vector<BoardWithMeta> owned_boards;
  std::vector<BoardWithMeta> shared_boards;
};

struct QueryBoardTasksRequest {
  std::string query;
  int64_t page = 0;
  int64_t page_size = 0;
};

// The service reports no page size or page count here.
struct QueryBoardTasksResponse {
  std::vector<Task> data;
  int64_t total = 0;
  int64_t page = 0;
};

struct CreateTaskInBoardRequest {
  std::string title;
  std::string description;
  std::string status;
  std::vector<std::string> tags;
  std::string path;
};

struct CreateBoardRequest {
  std::string name;
  std::string board_type;
  std::vector<BoardColumn> columns;
};

// Empty lists and objects are left out, so an update can neither clear the
// columns nor the default tags.
struct UpdateBoardRequest {
  std::optional<std::string> name;
  std::vector<BoardColumn> columns;
  std::vector<std::string> default_tags;
  JsonValue metadata;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, ColumnAction& a);
void encode(wire::Writer& w, const ColumnAction& a);
void decode(wire::Reader& r, BoardColumn& c);
void encode(wire::Writer& w, const BoardColumn& c);
void decode(wire::Reader& r, Board& b);
void decode(wire::Reader& r, BoardWithMeta& b);
void decode(wire::Reader& r, BoardListResponse& l);
void encode(wire::Writer& w, const QueryBoardTasksRequest& q);
void decode(wire::Reader& r, QueryBoardTasksResponse& q);
void encode(wire::Writer& w, const CreateTaskInBoardRequest& c);
void encode(wire::Writer& w, const CreateBoardRequest& c);
void encode(wire::Writer& w, const UpdateBoardRequest& u);

}  // namespace api
