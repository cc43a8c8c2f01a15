#include <fmt/format.h>
#include <fmt/ostream.h>

#include <array>

#include "util/short_forms.h"
#include "apply/apply_markdown.h"
#include "apply/apply_task.h"
#include "frontmatter/frontmatter.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/utf8.h"

namespace apply {
namespace {

constexpr std::size_t kFullIDLength = 36;

// The keys of the task, note and comment documents.
constexpr std::array<std::string_view, 17> kDocumentKeys = {
    "id",      "title",         "status",           "tags",        "kickoff",       "deadline",
    "path",    "board",         "task_id",          "note_id",     "comment_id",    "parent_id",
    "anchor_target", "anchor_target_id", "quoted_text", "anchor_prefix", "anchor_suffix"};

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text::TrimSpace(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// A frontmatter line naming one of the documents' keys.
bool isDocumentKeyLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view key = text::TrimSpace(line.substr(0, colon));
  for (auto k : kDocumentKeys)
    if (k == key) return true;
  return false;
}

bool isFrontmatterLine(std::string_view line) {
  if (line.empty() || line.front() == '#' || line.starts_with("- ")) return true;
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && colon > 0;
}

// The fence a line opens or closes a fenced code block with ("```",
// "~~~~", ...); empty for any other line.
std::string_view fenceOf(std::string_view line) {
  if (!line.starts_with("```") && !line.starts_with("~~~")) return {};
  return line.substr(0, line.find_first_not_of(line.front()));
}

// Whether a body holds a further document: a "---" line, then lines that
// all read as frontmatter, at least one of them a document key, then a
// closing "---" line. A horizontal rule in a description is not one, nor is
// an example document inside a fenced code block: that is description text.
bool holdsAnotherDocument(std::string_view body) {
  const auto ls = lines(body);
  std::string_view fence;  // of the code block the line is in
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (const std::string_view f = fenceOf(ls[i]); !f.empty()) {
      // A block closes with a bare fence of its character, at least as long.
      if (fence.empty()) fence = f;
      else if (f.front() == fence.front() && f.size() >= fence.size() && f.size() == ls[i].size()) fence = {};
      continue;
    }
    if (!fence.empty() || ls[i] != "---") continue;
    bool keyed = false;
    bool frontmatter = true;
    for (std::size_t j = i + 1; j < ls.size(); ++j) {
      if (ls[j] == "---") {
        if (frontmatter && keyed) return true;
        break;
      }
      if (!isFrontmatterLine(ls[j])) {
        frontmatter = false;
        break;
      }
      keyed = keyed || isDocumentKeyLine(ls[j]);
    }
  }
  return false;
}

// A key's text value, or empty for an absent key or a list.
std::string textOf(const frontmatter::Fields& fields, std::string_view key) {
  const std::string* v = frontmatter::SingleValue(fields, key);
  return v == nullptr ? std::string() : *v;
}

// The client and the task a note or comment document belongs to.
struct DocumentTask {
  api::Client client;
  std::string taskID;
};

util::Result<DocumentTask> documentTask(const frontmatter::Document& doc, const ApplyContext& ctx) {
  const std::string taskArg = textOf(doc.fields, "task_id");
  if (taskArg.empty()) return util::fail("task_id required in frontmatter");
  auto client = ctx.client();
  if (!client) return std::unexpected(client.error());
  auto taskID = resolve::TaskID(*client, taskArg);
  if (!taskID) return std::unexpected(taskID.error());
  return DocumentTask{std::move(*client), std::move(*taskID)};
}

}  // namespace

util::Status applyMarkdownContent(std::string_view content, std::string_view sourceName, const ApplyContext& ctx) {
  // Sent as it is, each bad byte would reach the service as U+FFFD: the
  // text would change there without a word.
  if (const std::size_t line = text::FirstInvalidUTF8Line(content); line != 0)
    return util::fail(text::InvalidUTF8Message(sourceName == "-" ? "standard input" : sourceName, line));
  if (holdsNoDocument(content))
    return util::fail(sourceName == "-" ? "nothing to apply: standard input is empty"
                                        : "nothing to apply: the markdown input is empty");
  const frontmatter::Document doc = frontmatter::Parse(content);
  // A list exported with -o apply is several documents in a row; applied as
  // one, the first task's description would swallow all the others.
  if (doc.found && holdsAnotherDocument(doc.body))
    return util::fail("the markdown input holds more than one document: apply each from a file of its own");

  const bool hasTaskID = frontmatter::SingleValue(doc.fields, "task_id") != nullptr;
  // A note's own key makes it a note document even without its task: it
  // then fails for the missing task instead of turning into a new task.
  if (!hasTaskID && !doc.fields.contains("note_id"))
    return applyTaskFromContent(content, sourceName, ctx.connect, *ctx.out, ctx.toTerminal);
  for (auto key : {"comment_id", "parent_id", "anchor_target"})
    if (doc.fields.contains(key)) return applyCommentFromContent(content, ctx);
  return applyNoteFromContent(content, ctx);
}

util::Status applyNoteFromContent(std::string_view content, const ApplyContext& ctx) {
  const frontmatter::Document doc = frontmatter::Parse(content);
  auto target = documentTask(doc, ctx);
  if (!target) return std::unexpected(target.error());
  auto& [client, taskID] = *target;

  if (const std::string noteArg = textOf(doc.fields, "note_id"); !noteArg.empty()) {
    auto noteID = resolve::NoteID(client, taskID, noteArg);
    if (!noteID) return std::unexpected(noteID.error());
    // As for a task's description: a body that differs from the note only
    // in the white space the reader takes off is no change, and the read
    // stands right before the update it decides.
    auto note = client.GetNoteByID(*noteID);
    if (!note) return util::wrap("failed to get note", note.error());
    if (!sameBody(note->content, doc.body)) {
      note = client.UpdateNote(taskID, *noteID, doc.body);
      if (!note) return util::wrap("failed to update note", note.error());
    }
    fmt::print(*ctx.out, "Note updated: {}\n", ctx.shown(util::shortID(note->id)));
    return {};
  }
  auto note = client.AddNote(taskID, doc.body);
  if (!note) return util::wrap("failed to create note", note.error());
  fmt::print(*ctx.out, "Note created: {}\n", ctx.shown(util::shortID(note->id)));
  return {};
}

util::Status applyCommentFromContent(std::string_view content, const ApplyContext& ctx) {
  const frontmatter::Document doc = frontmatter::Parse(content);
  auto target = documentTask(doc, ctx);
  if (!target) return std::unexpected(target.error());
  auto& [client, taskID] = *target;

  // Full IDs (and anything longer) are used as written.
  auto resolveID = [&](std::string_view key) -> util::Result<std::string> {
    std::string arg = textOf(doc.fields, key);
    if (arg.empty() || arg.size() >= kFullIDLength) return arg;
    return resolve::CommentID(client, taskID, arg);
  };
  auto commentID = resolveID("comment_id");
  if (!commentID) return std::unexpected(commentID.error());
  auto parentID = resolveID("parent_id");
  if (!parentID) return std::unexpected(parentID.error());

  const std::string text(text::TrimSpace(doc.body));
  if (text.empty()) return util::fail("comment content is empty");

  if (!commentID->empty()) {
    auto comment = client.UpdateComment(taskID, *commentID, text);
    if (!comment) return util::wrap("failed to update comment", comment.error());
    fmt::print(*ctx.out, "Comment updated: {}\n", ctx.shown(comment->id));
    return {};
  }
  if (!parentID->empty()) {
    auto reply = client.AddReply(taskID, *parentID, text);
    if (!reply) return util::wrap("failed to add reply", reply.error());
    fmt::print(*ctx.out, "Reply created: {}\n", ctx.shown(reply->id));
    return {};
  }
  api::CreateCommentRequest req;
  req.content = text;
  req.anchor_target = textOf(doc.fields, "anchor_target");
  req.anchor_target_id = textOf(doc.fields, "anchor_target_id");
  req.quoted_text = textOf(doc.fields, "quoted_text");
  req.anchor_prefix = textOf(doc.fields, "anchor_prefix");
  req.anchor_suffix = textOf(doc.fields, "anchor_suffix");
  auto comment = client.AddComment(taskID, req);
  if (!comment) return util::wrap("failed to create comment", comment.error());
  fmt::print(*ctx.out, "Comment created: {}\n", ctx.shown(comment->id));
  return {};
}

}  // namespace apply
