#include "tui/task_document.h"

#include <algorithm>
#include <iterator>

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

namespace {

// The document's fields in the order the writer puts them, the body last.
constexpr std::string_view kDocumentFields[] = {"title", "status", "tags", "kickoff", "deadline", "description"};

// A field's value as the reader gives it, in one form for comparing: a
// list and a text never read as equal.
std::string fieldValue(const frontmatter::Document& doc, std::string_view field) {
  if (field == "description") return doc.body;
  if (const auto* list = frontmatter::ListValue(doc.fields, field)) return fmt::format("[{}]", fmt::join(*list, "\n"));
  if (const auto* text = frontmatter::SingleValue(doc.fields, field)) return "=" + *text;
  return {};
}

// The fields a save of `doc` against `from` sends.
std::vector<std::string_view> fieldsSent(std::string_view doc, std::string_view from) {
  std::vector<std::string_view> sent;
  const auto req = updateRequestFromDocument(doc, from);
  if (!req) return sent;
  if (req->title) sent.push_back("title");
  if (req->status) sent.push_back("status");
  if (!req->tags.empty()) sent.push_back("tags");
  if (req->kickoff) sent.push_back("kickoff");
  if (req->deadline) sent.push_back("deadline");
  if (req->description) sent.push_back("description");
  return sent;
}

bool named(const std::vector<std::string>& fields, std::string_view field) {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// A one-line value as the writer puts it: a list inline, a text as it is.
std::string writtenValue(const frontmatter::Document& doc, std::string_view field) {
  if (const auto* list = frontmatter::ListValue(doc.fields, field)) return fmt::format("[{}]", fmt::join(*list, ", "));
  if (const auto* text = frontmatter::SingleValue(doc.fields, field)) return *text;
  return {};
}

}  // namespace

std::vector<std::string> changedOnBothSides(std::string_view mine, std::string_view from, std::string_view now) {
  const frontmatter::Document m = frontmatter::Parse(mine), f = frontmatter::Parse(from), n = frontmatter::Parse(now);
  std::vector<std::string> both;
  for (auto field : fieldsSent(mine, from)) {
    const std::string theirs = fieldValue(n, field);
    if (theirs != fieldValue(f, field) && theirs != fieldValue(m, field)) both.emplace_back(field);
  }
  return both;
}

void leaveOut(api::UpdateTaskRequest& req, const std::vector<std::string>& fields) {
  if (named(fields, "title")) req.title.reset();
  if (named(fields, "status")) req.status.reset();
  if (named(fields, "tags")) req.tags.clear();
  if (named(fields, "kickoff")) req.kickoff.reset();
  if (named(fields, "deadline")) req.deadline.reset();
  if (named(fields, "description")) req.description.reset();
}

namespace {

// A document in the writer's form: the id of `idFrom`, and each field as the
// document `from(field)` names holds it; `notes` are comment lines put
// before the closing line.
template <typename Pick>
std::string composed(const frontmatter::Document& idFrom, Pick from, std::string_view notes) {
  std::string doc = "---\n";
  doc += fmt::format("id: {}\n", writtenValue(idFrom, "id"));
  for (std::string_view field : kDocumentFields) {
    if (field == "description") break;
    const std::string value = writtenValue(from(field), field);
    // The writer's rule: title and status always, the others when set.
    if (field == "title" || field == "status" || (!value.empty() && value != "[]"))
      doc += fmt::format("{}: {}\n", field, value);
  }
  doc += notes;
  doc += "---\n";
  if (const std::string& body = from("description").body; !body.empty()) doc += body + "\n";
  return doc;
}

// The comment lines that show a conflict: the first line, the two that say
// what to do, and the user's values, one line each ("# your title: ...") or,
// for the description, a line and the text under it, each line written
// "#   LINE", or "#" when empty.
constexpr std::string_view kConflictHead = "# Changed on the service since this edit began: ";
constexpr std::string_view kConflictHelp[] = {
    "# The values here are the service's; what you wrote is below. Make them",
    "# what the task should hold, then save. Lines starting with # are not sent.",
};
constexpr std::string_view kYourDescription = "# your description:";

bool isConflictNote(std::string_view line) {
  if (line.starts_with(kConflictHead)) return true;
  if (std::find(std::begin(kConflictHelp), std::end(kConflictHelp), line) != std::end(kConflictHelp)) return true;
  for (std::string_view field : kDocumentFields) {
    if (field != "description" && line.starts_with(fmt::format("# your {}: ", field))) return true;
  }
  return false;
}

}  // namespace

std::string editInViewOf(std::string_view mine, std::string_view from, std::string_view now,
                         const std::vector<std::string>& conflicts) {
  const frontmatter::Document m = frontmatter::Parse(mine), n = frontmatter::Parse(now);
  const auto changed = fieldsSent(mine, from);
  auto shown = [&](std::string_view field) -> const frontmatter::Document& {
    const bool onlyMine = std::find(changed.begin(), changed.end(), field) != changed.end() && !named(conflicts, field);
    return onlyMine ? m : n;
  };
  std::string notes;
  if (!conflicts.empty()) {
    notes += fmt::format("{}{}.\n", kConflictHead, fmt::join(conflicts, ", "));
    for (std::string_view line : kConflictHelp) notes += fmt::format("{}\n", line);
    for (const auto& field : conflicts) {
      if (field != "description") {
        notes += fmt::format("# your {}: {}\n", field, writtenValue(m, field));
        continue;
      }
      notes += fmt::format("{}\n", kYourDescription);
      std::string_view body = m.body;
      while (!body.empty()) {
        const auto end = body.find('\n');
        const std::string_view line = body.substr(0, end);
        notes += line.empty() ? std::string("#\n") : fmt::format("#   {}\n", line);
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
      }
    }
  }
  return composed(n, shown, notes);
}

std::string settledBase(std::string_view mine, std::string_view from, const std::vector<std::string>& heldBack) {
  const frontmatter::Document m = frontmatter::Parse(mine), f = frontmatter::Parse(from);
  const auto sent = fieldsSent(mine, from);
  return composed(f,
                  [&](std::string_view field) -> const frontmatter::Document& {
                    const bool wasSent = std::find(sent.begin(), sent.end(), field) != sent.end();
                    return wasSent && !named(heldBack, field) ? m : f;
                  },
                  "");
}

std::string withoutConflictNotes(std::string_view document) {
  // Only the frontmatter holds them: the body is the user's text, whatever
  // its lines start with.
  if (!document.starts_with("---\n")) return std::string(document);
  std::string out = "---\n";
  std::string_view rest = document.substr(4);
  bool inDescription = false;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const std::string_view whole = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(whole.size());
    if (line == "---") {
      out += whole;
      out += rest;
      return out;
    }
    if (inDescription && (line == "#" || line.starts_with("#   "))) continue;
    inDescription = line == kYourDescription;
    if (inDescription || isConflictNote(line)) continue;
    out += whole;
  }
  // No closing line: no frontmatter, so nothing of it is ours.
  return std::string(document);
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
