// Task records and the task endpoints.
#include "api/client.h"
#include "api/client_internal.h"
#include "api/task.h"

namespace api {

// Reads the same nine keys that head a Task, so a linked item decodes like the top of a task
// record.
void decode(wire::Reader& r, LinkedItemInfo& v) {
  r.field("id", v.id);
  r.field("title", v.title);
  r.field("description", v.description);
  r.field("status", v.status);
  r.field("tags", v.tags);
  r.field("kickoff", v.kickoff);
  r.field("deadline", v.deadline);
  r.field("created_at", v.created_at);
  r.field("updated_at", v.updated_at);
}

void decode(wire::Reader& r, ShareLink& v) {
  r.field("id", v.id);
  r.field("token", v.token);
  r.field("expiresAt", v.expiresAt);
  r.field("isActive", v.isActive);
  r.field("allowAttachments", v.allowAttachments);
  r.field("created_at", v.created_at);
}

// derivedFrom is optional, and metadata goes through wire::objectField rather than r.field.
void decode(wire::Reader& r, Task& v) {
  r.field("id", v.id);
  r.field("title", v.title);
  r.field("description", v.description);
  r.field("status", v.status);
  r.field("tags", v.tags);
  r.field("kickoff", v.kickoff);
  r.field("deadline", v.deadline);
  r.field("created_at", v.created_at);
  r.field("updated_at", v.updated_at);
  r.field("derivedFromId", v.derivedFromId);
  r.field("derivedFrom", v.derivedFrom);
  r.field("linkedToIds", v.linkedToIds);
  r.field("linkedTo", v.linkedTo);
  r.field("subtasks", v.subtasks);
  r.field("checkInCount", v.checkInCount);
  r.field("lastCheckedInAt", v.lastCheckedInAt);
  wire::objectField(r, "metadata", v.metadata);
  r.field("notes", v.notes);
  r.field("shareLinks", v.shareLinks);
  r.field("groupId", v.groupId);
  r.field("groupPermission", v.groupPermission);
  r.field("path", v.path);
  r.field("created_by", v.created_by);
  r.field("updated_by", v.updated_by);
}

// tagsGiven is taken before decoding because an empty tags vector looks the same whether the reply
// left the key out or sent an empty list.
void decode(wire::Reader& r, SharedTask& v) {
  v.tagsGiven = r.has("tags");
  decode(r, v.task);
}

void decode(wire::Reader& r, TaskBoardInfo& v) {
  r.field("id", v.id);
  r.field("name", v.name);
}

// The full task list sits under "items".
void decode(wire::Reader& r, TasksResponse& v) { r.field("items", v.items); }

// One page of a query, with the service's own counts for walking the rest.
void decode(wire::Reader& r, QueryTasksResponse& v) {
  r.field("data", v.data);
  r.field("total", v.total);
  r.field("page", v.page);
  r.field("pageSize", v.pageSize);
  r.field("totalPages", v.totalPages);
}

void decode(wire::Reader& r, GrepTasksResponse& v) {
  r.field("items", v.items);
  r.field("nextCursor", v.nextCursor);
  r.field("hasMore", v.hasMore);
  r.field("total", v.total);
}

// The title is always sent, even when empty; every other field is left out when empty.
void encode(wire::Writer& w, const CreateTaskRequest& v) {
  w.field("title", v.title);
  w.omitEmpty("description", v.description);
  w.omitEmpty("status", v.status);
  w.omitEmpty("tags", v.tags);
  w.omitEmpty("path", v.path);
}

// Optional fields travel only when set, so a set empty text still reaches the service, while tags
// use omitEmpty and an empty list is never sent.
void encode(wire::Writer& w, const UpdateTaskRequest& v) {
  w.optional("title", v.title);
  w.optional("description", v.description);
  w.optional("status", v.status);
  w.omitEmpty("tags", v.tags);
  w.optional("kickoff", v.kickoff);
  w.optional("deadline", v.deadline);
  w.optional("derivedFromId", v.derivedFromId);
  w.optional("path", v.path);
}

void encode(wire::Writer& w, const SortParam& v) {
  w.field("column", v.column);
  w.field("direction", v.direction);
}

// Sort is left out when unset, but page and pageSize are always sent, 0 included.
void encode(wire::Writer& w, const QueryTasksRequest& v) {
  w.field("query", v.query);
  w.optional("sort", v.sort);
  w.field("page", v.page);
  w.field("pageSize", v.pageSize);
}

void encode(wire::Writer& w, const AddLinkedItemsRequest& v) { w.field("linkedItemIds", v.linkedItemIds); }

// An unset groupId becomes an explicit null rather than being omitted.
void encode(wire::Writer& w, const ShareTaskToGroupRequest& v) {
  w.nullWhenUnset("groupId", v.groupId);
  w.field("permission", v.permission);
}

namespace {

// The metadata patch has no record of its own on the service side.
struct MetadataPatch {
  // A view and a reference: the patch must not outlive the key and value given to
  // PatchTaskMetadata, where it lives only as a temporary within one call.
  std::string_view key;
  const JsonValue& value;
};

void encode(wire::Writer& w, const MetadataPatch& v) {
  w.field("key", v.key);
  w.field("value", v.value);  // null removes the key
}

}  // namespace

util::Result<std::vector<Task>> Client::ListTasks() const {
  // The whole collection in one reply: thousands of tasks on a busy account.
  return callList<Task>("GET", "/todolist", "items");
}

namespace {

// Takes the task by rvalue and moves out only the four fields a table shows.
TaskSummary summaryOf(Task&& task) {
  return TaskSummary{std::move(task.id), std::move(task.title), std::move(task.status), std::move(task.tags)};
}

}  // namespace

util::Result<std::vector<TaskSummary>> Client::ListTaskSummaries() const {
  // Same endpoint and key as ListTasks, but each decoded Task is turned into a TaskSummary through
  // summaryOf.
  return callList<Task, TaskSummary>("GET", "/todolist", "items", summaryOf);
}

util::Result<Task> Client::GetTask(std::string_view id) const {
  return call<Task>("GET", requestPath("/todolist/{}", id));
}

util::Result<Task> Client::CreateTask(const CreateTaskRequest& req) const {
  return call<Task>("POST", "/todolist", req);
}

util::Result<Task> Client::UpdateTask(std::string_view id, const UpdateTaskRequest& req) const {
  // An update is a POST to the task's own path, not a PUT or PATCH.
  return call<Task>("POST", requestPath("/todolist/{}", id), req);
}

util::Status Client::DeleteTask(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/todolist/{}", id));
}

util::Result<QueryTasksResponse> Client::QueryTasks(const QueryTasksRequest& req) const {
  // Fetches one page per call; walking further pages is left to the caller.
  return call<QueryTasksResponse>("POST", "/todolist/query", req);
}

util::Result<GrepTasksResponse> Client::GrepTasks(const GrepTasksParams& params) const {
  // The search key is sent even when empty; the others only when they say something.
  Query query;
  // Adds search even when it is empty.
  query.add("search", params.search);
  // A limit of 0 or below is left out of the query string.
  if (params.limit > 0) query.add("limit", params.limit);
  // Each status and each tag is added as its own repeated key.
  for (const std::string& status : params.statuses) query.add("status", status);
  for (const std::string& tag : params.tags) query.add("tags", tag);
  if (!params.sortBy.empty()) query.add("sortBy", params.sortBy);
  if (!params.sortOrder.empty()) query.add("sortOrder", params.sortOrder);
  if (!params.cursor.empty()) query.add("cursor", params.cursor);
  return call<GrepTasksResponse>("GET", "/todolist/paginated" + query.str());
}

util::Result<Task> Client::PatchTaskMetadata(std::string_view id, std::string_view key,
                                             const JsonValue& value) const {
  // The reply is the task as it stands after the patch.
  return call<Task>("PATCH", requestPath("/todolist/{}/metadata", id), MetadataPatch{key, value});
}

util::Result<SharedTask> Client::ShareTaskToGroup(std::string_view id, const std::optional<std::string>& groupId,
                                                  std::string_view permission) const {
  // Permission is copied into an owning string, because the request record holds a std::string.
  return call<SharedTask>("PUT", requestPath("/todolist/{}/share-group", id),
                          ShareTaskToGroupRequest{groupId, std::string(permission)});
}

util::Result<std::optional<TaskBoardInfo>> Client::GetTaskBoard(std::string_view id) const {
  // Calls doRequest and handleResponse directly instead of call, so a 204 can be caught before any
  // decoding.
  auto response = doRequest("GET", requestPath("/todolist/{}/board", id));
  if (!response) return std::unexpected(response.error());
  // 204: the task is on no board, which is an answer, not a failure.
  if (response->status == 204) return std::optional<TaskBoardInfo>();
  TaskBoardInfo board;
  // Any other status goes through handleResponse, which fills board or returns the error passed on
  // here.
  if (auto status = handleResponse(*response, &board); !status) return std::unexpected(status.error());
  return std::optional<TaskBoardInfo>(std::move(board));
}

util::Result<Task> Client::AddLinkedItems(std::string_view id, const std::vector<std::string>& linkedIds) const {
  // linkedIds is copied into the request body, and the reply is the updated task.
  return call<Task>("POST", requestPath("/todolist/{}/linked-items", id), AddLinkedItemsRequest{linkedIds});
}

util::Status Client::RemoveLinkedItem(std::string_view id, std::string_view linkedId) const {
  // Both ids go into the path, and no body is read back.
  return callNoResult("DELETE", requestPath("/todolist/{}/linked-items/{}", id, linkedId));
}

}  // namespace api
