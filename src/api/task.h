// Tasks and what hangs off them: notes, threaded comments, peer links, share
// links, the board a task sits on, and any entity looked up by its UUID.
// Plain records; their JSON codecs live in the .cpp files of this folder.
// Key styles are mixed (snake_case and camelCase) because the service mixes
// them, and member names follow the wire keys so a reader can match the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/json_value.h"
#include "api/time.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

// The short form of a related task (parent, peer, subtask).
struct LinkedItemInfo {
  std::string id;
  std::string title;
  std::string description;
  std::string status;
  std::vector<std::string> tags;
  Time kickoff;
  Time deadline;
  Time created_at;
  Time updated_at;
};

// A public share link of a task; an unset expiresAt means it never expires.
struct ShareLink {
  std::string id;
  std::string token;
  Time expiresAt;
  bool isActive = false;
  bool allowAttachments = false;
  Time created_at;
};

struct Note {
  std::string id;
  std::string task_id;
  std::string content;
  Time created_at;
  std::string created_by;
  Time updated_at;
  std::string updated_by;
};

struct Task {
  std::string id;
  std::string title;
  std::string description;
  std::string status;
  std::vector<std::string> tags;
  Time kickoff;
  Time deadline;
  Time created_at;
  Time updated_at;
  std::string derivedFromId;
  std::optional<LinkedItemInfo> derivedFrom;
  std::vector<std::string> linkedToIds;
  std::vector<LinkedItemInfo> linkedTo;
  std::vector<LinkedItemInfo> subtasks;
  std::int64_t checkInCount = 0;
  Time lastCheckedInAt;
  JsonValue metadata;
  std::vector<Note> notes;
  std::vector<ShareLink> shareLinks;
  std::string groupId;
  std::string groupPermission;
  std::string path;
  std::string created_by;
  std::string updated_by;
};

// A comment on a task. Top-level comments carry their replies; a reply has a
// parent_id and no replies of its own.
struct Comment {
  std::string id;
  std::string todolist_item_id;
  std::string parent_id;
  std::string content;
  std::string status;
  bool resolved = false;
  std::string anchor_target;
  std::string anchor_target_id;
  std::string quoted_text;
  Time created_at;
  std::string created_by;
  Time updated_at;
  std::string updated_by;
  std::vector<Comment> replies;
};

// A comment of the recent-comments feed, with a summary of its task.
struct CommentWithTask : Comment {
  std::string task_title;
  std::string task_status;
  std::vector<std::string> task_tags;
};

// Any entity found by UUID; data holds its own fields as the service sent them.
struct Entity {
  std::string type;
  std::string id;
  JsonValue data;
};

// What a task table shows of a task. A long list kept only to be printed as
// a table holds this much of each task rather than the whole record.
struct TaskSummary {
  std::string id;
  std::string title;
  std::string status;
  std::vector<std::string> tags;
};

struct TaskBoardInfo {
  std::string id;
  std::string name;
};

// Reply envelopes.

struct TasksResponse {
  std::vector<Task> items;
};

struct QueryTasksResponse {
  std::vector<Task> data;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
  std::int64_t totalPages = 0;
};

struct GrepTasksResponse {
  std::vector<Task> items;
  std::string nextCursor;  // pass back as the cursor to get the next page
  bool hasMore = false;
  std::int64_t total = 0;
};

struct RecentCommentsResponse {
  std::vector<CommentWithTask> comments;
  std::int64_t total = 0;
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
  std::int64_t totalPages = 0;
};

// Request records.

// A task is created without kickoff or deadline; a later update sets them.
struct CreateTaskRequest {
  std::string title;
  std::string description;  // omitted when empty
  std::string status;       // omitted when empty
  std::vector<std::string> tags;  // omitted when empty
  std::string path;         // omitted when empty
};

// Only the fields that are set travel, so an update touches nothing else. A
// set empty text is sent as such: derivedFromId = "" clears the parent link.
// Empty tags are left out, so an update can never empty a task's tags.
// Kickoff and deadline travel as RFC 3339 texts.
struct UpdateTaskRequest {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> status;
  std::vector<std::string> tags;  // omitted when empty
  std::optional<std::string> kickoff;
  std::optional<std::string> deadline;
  std::optional<std::string> derivedFromId;
  std::optional<std::string> path;
};

struct SortParam {
  std::string column;
  std::string direction;
};

struct QueryTasksRequest {
  std::string query;
  std::optional<SortParam> sort;
  std::int64_t page = 0;
  std::int64_t pageSize = 0;
};

// Also the body of a note update.
struct CreateNoteRequest {
  std::string content;
};

// The anchor fields place a comment on a quoted passage of the description or
// of a note; prefix and suffix disambiguate a passage that occurs twice.
// Each is omitted when empty.
struct CreateCommentRequest {
  std::string content;
  std::string anchor_target;
  std::string anchor_target_id;
  std::string quoted_text;
  std::string anchor_prefix;
  std::string anchor_suffix;
};

struct CreateReplyRequest {
  std::string content;
};

struct UpdateCommentRequest {
  std::string content;
};

struct AddLinkedItemsRequest {
  std::vector<std::string> linkedItemIds;
};

// The task a share reply holds. A key the reply leaves out (absent or null)
// says nothing of the task: `tagsGiven` tells a reply without tags from one
// that says the task holds none.
struct SharedTask {
  Task task;
  bool tagsGiven = false;
};

// An unset groupId (sent as null) unshares the task.
struct ShareTaskToGroupRequest {
  std::optional<std::string> groupId;
  std::string permission;
};

// The search of GrepTasks; it travels in the query string, not as JSON.
struct GrepTasksParams {
  std::string search;
  std::vector<std::string> statuses;
  std::vector<std::string> tags;
  std::int64_t limit = 0;  // left out unless above 0
  std::string sortBy;
  std::string sortOrder;
  std::string cursor;
};

void decode(wire::Reader& r, LinkedItemInfo& v);
void decode(wire::Reader& r, ShareLink& v);
void decode(wire::Reader& r, Note& v);
void decode(wire::Reader& r, Task& v);
void decode(wire::Reader& r, SharedTask& v);
void decode(wire::Reader& r, Comment& v);
void decode(wire::Reader& r, CommentWithTask& v);
void decode(wire::Reader& r, Entity& v);
void decode(wire::Reader& r, TaskBoardInfo& v);
void decode(wire::Reader& r, TasksResponse& v);
void decode(wire::Reader& r, QueryTasksResponse& v);
void decode(wire::Reader& r, GrepTasksResponse& v);
void decode(wire::Reader& r, RecentCommentsResponse& v);

void encode(wire::Writer& w, const CreateTaskRequest& v);
void encode(wire::Writer& w, const UpdateTaskRequest& v);
void encode(wire::Writer& w, const SortParam& v);
void encode(wire::Writer& w, const QueryTasksRequest& v);
void encode(wire::Writer& w, const CreateNoteRequest& v);
void encode(wire::Writer& w, const CreateCommentRequest& v);
void encode(wire::Writer& w, const CreateReplyRequest& v);
void encode(wire::Writer& w, const UpdateCommentRequest& v);
void encode(wire::Writer& w, const AddLinkedItemsRequest& v);
void encode(wire::Writer& w, const ShareTaskToGroupRequest& v);

}  // namespace api
