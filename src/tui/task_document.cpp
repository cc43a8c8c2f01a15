#include "tui/task_document.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontmatter/frontmatter.h"
#include "text/utf8.h"

namespace tui {

std::string taskToApplyFormat(const api::Task& task) {
  std::string doc = "---\n";
  doc += fmt::format("id: {}\ntitle: {}\nstatus: {}\n", task.id, task.title, task.status);
  if (!task.tags.empty()) doc += fmt::format("tags: [{}]\n", fmt::join(task.tags, ", "));
  if (task.kickoff) doc += fmt::format("kickoff: {}\n", task.kickoff.Date());
  if (task.deadline) doc += fmt::format("deadline: {}\n", task.deadline.Date());
  doc += "---\n";
  if (!task.description.empty()) doc += task.description;
  return doc;
}

util::Result<api::UpdateTaskRequest> updateRequestFromDocument(std::string_view document) {
  const frontmatter::Document doc = frontmatter::Parse(document);
  api::UpdateTaskRequest req;
  bool changed = false;
  if (doc.found) {
    const auto& fields = doc.fields;
    if (const auto* title = frontmatter::NonEmptySingleValue(fields, "title")) req.title = *title, changed = true;
    if (const auto* status = frontmatter::NonEmptySingleValue(fields, "status")) req.status = *status, changed = true;
    if (const auto* tags = frontmatter::ListValue(fields, "tags")) req.tags = *tags, changed = true;
    // A date as the writer put it (2024-06-30) is not a time the service
    // takes; `apply -f` turns it into one, and so does a save here.
    if (const auto* kickoff = frontmatter::NonEmptySingleValue(fields, "kickoff"))
      req.kickoff = frontmatter::NormalizeDeadline(*kickoff), changed = true;
    if (const auto* deadline = frontmatter::NonEmptySingleValue(fields, "deadline"))
      req.deadline = frontmatter::NormalizeDeadline(*deadline), changed = true;
  }
  // An editor often leaves a line feed in a file the user emptied: that is no
  // description, and sending it would wipe the task's.
  if (!text::TrimSpace(doc.body).empty()) req.description = doc.body, changed = true;
  if (!changed) return util::fail("no changes to apply");
  return req;
}

util::Result<api::CreateTaskRequest> createRequestFromDocument(std::string_view document) {
  const frontmatter::Document doc = frontmatter::Parse(document);
  api::CreateTaskRequest req;
  if (doc.found) {
    if (const auto* title = frontmatter::NonEmptySingleValue(doc.fields, "title")) req.title = *title;
    if (const auto* status = frontmatter::NonEmptySingleValue(doc.fields, "status")) req.status = *status;
    if (const auto* tags = frontmatter::ListValue(doc.fields, "tags")) req.tags = *tags;
  }
  if (req.title.empty()) return util::fail("title is required");
  req.description = doc.body;
  return req;
}

}  // namespace tui
