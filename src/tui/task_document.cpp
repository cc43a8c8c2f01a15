#include "tui/task_document.h"

#include <algorithm>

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
  if (!task.description.empty()) {
    doc += task.description;
    // A text file's last line ends with a line feed; editors add one on
    // save otherwise, and some warn about its absence.
    if (doc.back() != '\n') doc += '\n';
  }
  return doc;
}

util::Status documentHolds(const api::Task& task) {
  // A carriage return counts too: many editors take a lone one as the end of
  // a line and save it as a line feed.
  auto breaks = [](std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; };
  const char* field = breaks(task.id)       ? "the task's ID"
                      : breaks(task.title)  ? "the task's title"
                      : breaks(task.status) ? "the task's status"
                      : std::any_of(task.tags.begin(), task.tags.end(), breaks) ? "one of the task's tags"
                                                                                : nullptr;
  if (field == nullptr) return {};
  return util::fail(fmt::format("{} holds a line break, which the task document cannot keep; nothing was opened", field));
}

util::Result<api::UpdateTaskRequest> updateRequestFromDocument(std::string_view document, std::string_view given) {
  const frontmatter::Document doc = frontmatter::Parse(document);
  const frontmatter::Document was = frontmatter::Parse(given);
  // A value read back as the editor was given it is no change, whatever the
  // task holds: sending it would replace the task's value with the reader's
  // reading of it.
  auto changedText = [&](const char* key) -> const std::string* {
    const auto* value = frontmatter::NonEmptySingleValue(doc.fields, key);
    const auto* before = frontmatter::SingleValue(was.fields, key);
    return value != nullptr && (before == nullptr || *before != *value) ? value : nullptr;
  };
  api::UpdateTaskRequest req;
  bool changed = false;
  if (doc.found) {
    if (const auto* title = changedText("title")) req.title = *title, changed = true;
    if (const auto* status = changedText("status")) req.status = *status, changed = true;
    const auto* tags = frontmatter::ListValue(doc.fields, "tags");
    const auto* tagsBefore = frontmatter::ListValue(was.fields, "tags");
    if (tags != nullptr && (tagsBefore == nullptr || *tagsBefore != *tags)) req.tags = *tags, changed = true;
    // A date as the writer put it (2024-06-30) is not a time the service
    // takes; `apply -f` turns it into one, and so does a save here.
    if (const auto* kickoff = changedText("kickoff")) req.kickoff = frontmatter::NormalizeDeadline(*kickoff), changed = true;
    if (const auto* deadline = changedText("deadline"))
      req.deadline = frontmatter::NormalizeDeadline(*deadline), changed = true;
  }
  // An editor often leaves a line feed in a file the user emptied: that is no
  // description, and sending it would wipe the task's.
  if (!text::TrimSpace(doc.body).empty() && doc.body != was.body) req.description = doc.body, changed = true;
  if (!changed) return util::fail("no changes to apply");
  return req;
}

bool editHeldIn(std::string_view kept, std::string_view keptFrom, std::string_view saved, std::string_view savedFrom) {
  const auto wanted = updateRequestFromDocument(kept, keptFrom);
  if (!wanted) return true;
  const auto sent = updateRequestFromDocument(saved, savedFrom);
  if (!sent) return false;
  auto holds = [](const std::optional<std::string>& want, const std::optional<std::string>& got) {
    return !want || want == got;
  };
  return holds(wanted->title, sent->title) && holds(wanted->description, sent->description) &&
         holds(wanted->status, sent->status) && holds(wanted->kickoff, sent->kickoff) &&
         holds(wanted->deadline, sent->deadline) && (wanted->tags.empty() || wanted->tags == sent->tags);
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
