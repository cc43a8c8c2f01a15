// Threaded comments on tasks.
#include "api/client.h"
#include "api/client_internal.h"
#include "api/task.h"

namespace api {

// Converts task comments between their JSON form and the Comment records, and implements the
// Client calls that list, add, reply to, edit and delete them. The decoders read each named field
// through wire::Reader, and the encoders write request bodies through wire::Writer. Each endpoint
// builds its path with requestPath, which turns task and comment IDs into single percent-encoded
// segments. It then hands the method, path and any body to the Client's call helpers, which send
// the request, check the reply and decode it into the returned type.
void decode(wire::Reader& r, Comment& v) {
  r.field("id", v.id);
  r.field("todolist_item_id", v.todolist_item_id);
  r.field("parent_id", v.parent_id);
  r.field("content", v.content);
  r.field("status", v.status);
  r.field("resolved", v.resolved);
  r.field("anchor_target", v.anchor_target);
  r.field("anchor_target_id", v.anchor_target_id);
  r.field("quoted_text", v.quoted_text);
  r.field("created_at", v.created_at);
  r.field("created_by", v.created_by);
  r.field("updated_at", v.updated_at);
  r.field("updated_by", v.updated_by);
  r.field("replies", v.replies);
}

// Reads the base Comment fields first, then the task fields that only recent-comment entries
// carry.
void decode(wire::Reader& r, CommentWithTask& v) {
  decode(r, static_cast<Comment&>(v));
  r.field("task_title", v.task_title);
  r.field("task_status", v.task_status);
  r.field("task_tags", v.task_tags);
}

void decode(wire::Reader& r, RecentCommentsResponse& v) {
  r.field("comments", v.comments);
  r.field("total", v.total);
  r.field("page", v.page);
  r.field("pageSize", v.pageSize);
  r.field("totalPages", v.totalPages);
}

// content is always written; the anchor and quote fields are left out of the body when empty.
void encode(wire::Writer& w, const CreateCommentRequest& v) {
  w.field("content", v.content);
  w.omitEmpty("anchor_target", v.anchor_target);
  w.omitEmpty("anchor_target_id", v.anchor_target_id);
  w.omitEmpty("quoted_text", v.quoted_text);
  w.omitEmpty("anchor_prefix", v.anchor_prefix);
  w.omitEmpty("anchor_suffix", v.anchor_suffix);
}

void encode(wire::Writer& w, const CreateReplyRequest& v) { w.field("content", v.content); }

void encode(wire::Writer& w, const UpdateCommentRequest& v) { w.field("content", v.content); }

util::Result<std::vector<Comment>> Client::ListComments(std::string_view taskId) const {
  // A bare array; null reads as no comments.
  return call<std::vector<Comment>>("GET", requestPath("/todolist/{}/comments", taskId));
}

util::Result<RecentCommentsResponse> Client::ListRecentComments(std::int64_t page, std::int64_t pageSize,
                                                                std::string_view status) const {
  Query query;
  query.add("page", page).add("pageSize", pageSize);
  if (!status.empty()) query.add("status", status);
  return call<RecentCommentsResponse>("GET", "/todolist/comments/recent" + query.str());
}

util::Result<Comment> Client::AddComment(std::string_view taskId, const CreateCommentRequest& req) const {
  return call<Comment>("POST", requestPath("/todolist/{}/comments", taskId), req);
}

util::Result<Comment> Client::AddReply(std::string_view taskId, std::string_view commentId,
                                       std::string_view content) const {
  // Both IDs go through pathSegment, so an empty ID, "." or ".." makes the path fail instead of
  // addressing another endpoint.
  return call<Comment>("POST", requestPath("/todolist/{}/comments/{}/replies", taskId, commentId),
                       CreateReplyRequest{std::string(content)});
}

util::Result<Comment> Client::UpdateComment(std::string_view taskId, std::string_view commentId,
                                            std::string_view content) const {
  return call<Comment>("PUT", requestPath("/todolist/{}/comments/{}", taskId, commentId),
                       UpdateCommentRequest{std::string(content)});
}

util::Status Client::DeleteComment(std::string_view taskId, std::string_view commentId) const {
  return callNoResult("DELETE", requestPath("/todolist/{}/comments/{}", taskId, commentId));
}

}  // namespace api
