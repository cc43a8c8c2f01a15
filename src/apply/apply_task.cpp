#include "apply/apply_task.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <string>
#include <vector>

#include "frontmatter/frontmatter.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace apply {
namespace {

// "fix-login-page.md" gives "fix login page"; standard input gives nothing.
std::string titleFromSourceName(std::string_view source) {
  if (source.empty() || source == "-") return {};
  while (source.size() > 1 && source.back() == '/') source.remove_suffix(1);
  if (auto slash = source.rfind('/'); slash != std::string_view::npos && source.size() > 1)
    source.remove_prefix(slash + 1);
  if (auto dot = source.rfind('.'); dot != std::string_view::npos) source = source.substr(0, dot);
  std::string title(source);
  for (char& c : title)
    if (c == '-') c = ' ';
  return std::string(text::TrimSpace(title));
}

// Writes the apply messages, with the service's text made safe for a
// terminal when that is where it goes.
class Messages {
 public:
  Messages(std::ostream& out, bool toTerminal) : out_(out), toTerminal_(toTerminal) {}

  void line(std::string_view label, std::string_view value) const {
    fmt::print(out_, "{}{}\n", label, text::DisplayText(value, toTerminal_));
  }

  // The lines every apply message shares after its first one.
  void head(std::string_view first, const api::Task& task) const {
    line(first, task.id);
    line("Title: ", task.title);
    line("Status: ", task.status);
  }
  void tags(const api::Task& task) const {
    if (!task.tags.empty()) line("Tags: ", text::Join(task.tags, ", "));
  }
  void path(const api::Task& task) const {
    if (!task.path.empty()) line("Path: ", task.path);
  }
  void dates(const api::Task& task) const {
    if (task.kickoff) line("Kickoff: ", task.kickoff.Date());
    if (task.deadline) line("Deadline: ", task.deadline.Date());
  }

  void created(const api::Task& task) const {
    head("Task created: ", task);
    tags(task);
    path(task);
    dates(task);
  }

 private:
  std::ostream& out_;
  bool toTerminal_;
};

// The create requests cannot carry kickoff and deadline, and dropping dates
// the user wrote would lose them without a word, so a new task gets them in
// an update right after it is created, normalised as on the update path.
// The task as it stands afterwards (or the update's error), and whether an
// update was sent.
struct DatesUpdate {
  bool sent = false;
  util::Result<api::Task> task;
};

DatesUpdate setDatesOfNewTask(const api::Client& client, const api::Task& created,
                              const frontmatter::Fields& fields) {
  api::UpdateTaskRequest req;
  if (const auto* kickoff = frontmatter::NonEmptySingleValue(fields, "kickoff")) req.kickoff = frontmatter::NormalizeDeadline(*kickoff);
  if (const auto* deadline = frontmatter::NonEmptySingleValue(fields, "deadline")) req.deadline = frontmatter::NormalizeDeadline(*deadline);
  if (!req.kickoff && !req.deadline) return {false, created};
  auto updated = client.UpdateTask(created.id, req);
  if (!updated)
    return {true, util::wrap(fmt::format("task {} created, but failed to set its kickoff and deadline", created.id),
                             updated.error())};
  return {true, std::move(*updated)};
}

}  // namespace

bool sameBody(std::string_view held, std::string_view body) {
  return text::TrimSpace(held) == text::TrimSpace(body);
}

std::string newTaskTitle(const frontmatter::Fields& fields, std::string_view body, std::string_view sourceName) {
  if (const auto* title = frontmatter::NonEmptySingleValue(fields, "title")) return *title;
  if (auto derived = frontmatter::DeriveTitleFromBody(body); !derived.empty()) return derived;
  if (auto named = titleFromSourceName(sourceName); !named.empty()) return named;
  return "Untitled";
}

namespace {

// A plain create and a create in a board take the same fields from the
// document.
template <typename Request>
Request newTaskRequest(const frontmatter::Fields& fields, std::string_view body, std::string_view sourceName) {
  Request req;
  req.title = newTaskTitle(fields, body, sourceName);
  req.description = std::string(body);
  if (const auto* status = frontmatter::NonEmptySingleValue(fields, "status")) req.status = *status;
  if (const auto* tags = frontmatter::ListValue(fields, "tags")) req.tags = *tags;
  if (const auto* path = frontmatter::NonEmptySingleValue(fields, "path")) req.path = *path;
  return req;
}

}  // namespace

util::Status runTaskApplyCreate(const api::Client& client, const frontmatter::Fields& fields, std::string_view body,
                                std::string_view sourceName, std::ostream& out, bool toTerminal) {
  auto req = newTaskRequest<api::CreateTaskRequest>(fields, body, sourceName);

  auto created = client.CreateTask(req);
  if (!created) return util::wrap("failed to create task", created.error());

  auto dates = setDatesOfNewTask(client, *created, fields);
  Messages(out, toTerminal).created(dates.task ? *dates.task : *created);
  if (!dates.task) return std::unexpected(dates.task.error());
  return {};
}

util::Status runTaskApplyCreateInBoard(const api::Client& client, std::string_view boardID,
                                       const frontmatter::Fields& fields, std::string_view body,
                                       std::string_view sourceName, std::ostream& out, bool toTerminal) {
  auto req = newTaskRequest<api::CreateTaskInBoardRequest>(fields, body, sourceName);

  auto board = client.GetBoard(boardID);
  if (!board) return util::wrap("failed to get board", board.error());
  auto created = client.CreateTaskInBoard(boardID, req);
  if (!created) return util::wrap("failed to create task in board", created.error());

  auto dates = setDatesOfNewTask(client, *created, fields);
  const api::Task& shown = dates.task ? *dates.task : *created;
  const Messages messages(out, toTerminal);
  messages.head("Task created: ", shown);
  messages.line("Board: ", board->name);
  messages.tags(shown);
  messages.path(shown);
  // Dates show only when the document set them: a board task is otherwise
  // reported without them.
  if (dates.sent && dates.task) messages.dates(shown);
  if (!dates.task) return std::unexpected(dates.task.error());
  return {};
}

util::Status runTaskApplyUpdate(const api::Client& client, std::string_view taskID, const frontmatter::Fields& fields,
                                std::string_view body, std::ostream& out, bool toTerminal) {
  api::UpdateTaskRequest req;
  if (const auto* title = frontmatter::NonEmptySingleValue(fields, "title")) req.title = *title;
  if (const auto* status = frontmatter::NonEmptySingleValue(fields, "status")) req.status = *status;
  // An empty list counts as a change even though the request leaves empty
  // tags out: the user asked for an update, and gets the task back.
  const auto* tags = frontmatter::ListValue(fields, "tags");
  if (tags != nullptr) req.tags = *tags;
  if (const auto* kickoff = frontmatter::NonEmptySingleValue(fields, "kickoff")) req.kickoff = frontmatter::NormalizeDeadline(*kickoff);
  if (const auto* deadline = frontmatter::NonEmptySingleValue(fields, "deadline")) req.deadline = frontmatter::NormalizeDeadline(*deadline);
  // An empty path is sent: that is how a document clears it.
  if (const auto* path = frontmatter::SingleValue(fields, "path")) req.path = *path;
  const bool changed = req.title || req.status || tags != nullptr || req.kickoff || req.deadline || req.path;

  if (body.empty() && !changed) return util::fail("no changes to apply: file is empty or has no recognized fields");

  // The body is read with the white space around it taken off, so an
  // exported description that ends in blank lines comes back without them.
  // Against the description the task holds right now, the body is a change
  // only when it differs in more than that white space.
  util::Result<api::Task> updated;
  if (!body.empty()) {
    auto current = client.GetTask(taskID);
    if (!current) return util::wrap("failed to get task", current.error());
    if (!sameBody(current->description, body)) req.description = std::string(body);
    updated = std::move(*current);
  }
  if (changed || req.description) {
    updated = client.UpdateTask(taskID, req);
    if (!updated) return util::wrap("failed to update task", updated.error());
  }

  const Messages messages(out, toTerminal);
  messages.head("Task updated: ", *updated);
  messages.tags(*updated);
  messages.path(*updated);
  messages.dates(*updated);
  return {};
}

util::Status applyTaskFromContent(std::string_view content, std::string_view sourceName,
                                  const ClientSource& connect, std::ostream& out, bool toTerminal) {
  // A document without frontmatter is still a task: all of it is the body.
  const frontmatter::Document doc = frontmatter::Parse(content);

  auto client = connect();
  if (!client) return std::unexpected(client.error());

  if (const auto* id = frontmatter::NonEmptySingleValue(doc.fields, "id")) {
    auto taskID = resolve::TaskID(*client, *id);
    if (!taskID) return std::unexpected(taskID.error());
    return runTaskApplyUpdate(*client, *taskID, doc.fields, doc.body, out, toTerminal);
  }
  if (const auto* board = frontmatter::NonEmptySingleValue(doc.fields, "board")) {
    auto boardID = resolve::BoardByName(*client, *board);
    if (!boardID) return util::wrap("failed to resolve board", boardID.error());
    return runTaskApplyCreateInBoard(*client, *boardID, doc.fields, doc.body, sourceName, out, toTerminal);
  }
  return runTaskApplyCreate(*client, doc.fields, doc.body, sourceName, out, toTerminal);
}

}  // namespace apply
