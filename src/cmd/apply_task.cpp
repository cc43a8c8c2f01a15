#include "cmd/apply_task.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <string>
#include <vector>

#include "cmd/client_factory.h"
#include "cmd/resolve.h"
#include "cmd/text.h"

namespace cmd {
namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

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
  return std::string(trimSpace(title));
}

// The lines every apply message shares after its first one.
void printTags(std::ostream& out, const api::Task& task) {
  if (!task.tags.empty()) fmt::print(out, "Tags: {}\n", join(task.tags, ", "));
}
void printPath(std::ostream& out, const api::Task& task) {
  if (!task.path.empty()) fmt::print(out, "Path: {}\n", task.path);
}
void printDates(std::ostream& out, const api::Task& task) {
  if (task.kickoff) fmt::print(out, "Kickoff: {}\n", task.kickoff.Date());
  if (task.deadline) fmt::print(out, "Deadline: {}\n", task.deadline.Date());
}

void printCreated(std::ostream& out, const api::Task& task) {
  fmt::print(out, "Task created: {}\nTitle: {}\nStatus: {}\n", task.id, task.title, task.status);
  printTags(out, task);
  printPath(out, task);
  printDates(out, task);
}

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
                              const FrontmatterFields& fields) {
  api::UpdateTaskRequest req;
  if (const auto* kickoff = nonEmptySingleValue(fields, "kickoff")) req.kickoff = normalizeDeadline(*kickoff);
  if (const auto* deadline = nonEmptySingleValue(fields, "deadline")) req.deadline = normalizeDeadline(*deadline);
  if (!req.kickoff && !req.deadline) return {false, created};
  auto updated = client.UpdateTask(created.id, req);
  if (!updated)
    return {true, util::wrap(fmt::format("task {} created, but failed to set its kickoff and deadline", created.id),
                             updated.error())};
  return {true, std::move(*updated)};
}

}  // namespace

std::string newTaskTitle(const FrontmatterFields& fields, std::string_view body, std::string_view sourceName) {
  if (const auto* title = nonEmptySingleValue(fields, "title")) return *title;
  if (auto derived = deriveTitleFromBody(body); !derived.empty()) return derived;
  if (auto named = titleFromSourceName(sourceName); !named.empty()) return named;
  return "Untitled";
}

util::Status runTaskApplyCreate(const api::Client& client, const FrontmatterFields& fields, std::string_view body,
                                std::string_view sourceName, std::ostream& out) {
  api::CreateTaskRequest req;
  req.title = newTaskTitle(fields, body, sourceName);
  req.description = std::string(body);
  if (const auto* status = nonEmptySingleValue(fields, "status")) req.status = *status;
  if (const auto* tags = listValue(fields, "tags")) req.tags = *tags;
  if (const auto* path = nonEmptySingleValue(fields, "path")) req.path = *path;

  auto created = client.CreateTask(req);
  if (!created) return util::wrap("failed to create task", created.error());

  auto dates = setDatesOfNewTask(client, *created, fields);
  printCreated(out, dates.task ? *dates.task : *created);
  if (!dates.task) return std::unexpected(dates.task.error());
  return {};
}

util::Status runTaskApplyCreateInBoard(const api::Client& client, std::string_view boardID,
                                       const FrontmatterFields& fields, std::string_view body,
                                       std::string_view sourceName, std::ostream& out) {
  api::CreateTaskInBoardRequest req;
  req.title = newTaskTitle(fields, body, sourceName);
  req.description = std::string(body);
  if (const auto* status = nonEmptySingleValue(fields, "status")) req.status = *status;
  if (const auto* tags = listValue(fields, "tags")) req.tags = *tags;
  if (const auto* path = nonEmptySingleValue(fields, "path")) req.path = *path;

  auto board = client.GetBoard(boardID);
  if (!board) return util::wrap("failed to get board", board.error());
  auto created = client.CreateTaskInBoard(boardID, req);
  if (!created) return util::wrap("failed to create task in board", created.error());

  auto dates = setDatesOfNewTask(client, *created, fields);
  const api::Task& shown = dates.task ? *dates.task : *created;
  fmt::print(out, "Task created: {}\nTitle: {}\nStatus: {}\nBoard: {}\n", shown.id, shown.title, shown.status,
             board->name);
  printTags(out, shown);
  printPath(out, shown);
  // Dates show only when the document set them: a board task is otherwise
  // reported without them.
  if (dates.sent && dates.task) printDates(out, shown);
  if (!dates.task) return std::unexpected(dates.task.error());
  return {};
}

util::Status runTaskApplyUpdate(const api::Client& client, std::string_view taskID, const FrontmatterFields& fields,
                                std::string_view body, std::ostream& out) {
  api::UpdateTaskRequest req;
  if (const auto* title = nonEmptySingleValue(fields, "title")) req.title = *title;
  if (const auto* status = nonEmptySingleValue(fields, "status")) req.status = *status;
  // An empty list counts as a change even though the request leaves empty
  // tags out: the user asked for an update, and gets the task back.
  const auto* tags = listValue(fields, "tags");
  if (tags != nullptr) req.tags = *tags;
  if (const auto* kickoff = nonEmptySingleValue(fields, "kickoff")) req.kickoff = normalizeDeadline(*kickoff);
  if (const auto* deadline = nonEmptySingleValue(fields, "deadline")) req.deadline = normalizeDeadline(*deadline);
  // An empty path is sent: that is how a document clears it.
  if (const auto* path = singleValue(fields, "path")) req.path = *path;
  const bool changed = req.title || req.status || tags != nullptr || req.kickoff || req.deadline || req.path;
  if (!body.empty()) req.description = std::string(body);

  if (body.empty() && !changed) return util::fail("no changes to apply: file is empty or has no recognized fields");

  auto updated = client.UpdateTask(taskID, req);
  if (!updated) return util::wrap("failed to update task", updated.error());

  fmt::print(out, "Task updated: {}\nTitle: {}\nStatus: {}\n", updated->id, updated->title, updated->status);
  printTags(out, *updated);
  printPath(out, *updated);
  printDates(out, *updated);
  return {};
}

util::Status applyTaskFromContent(std::string_view content, std::string_view sourceName, std::ostream& out) {
  // A document without frontmatter is still a task: all of it is the body.
  const Frontmatter doc = parseFrontmatter(content);

  auto client = getClient();
  if (!client) return std::unexpected(client.error());

  if (const auto* id = nonEmptySingleValue(doc.fields, "id")) {
    auto taskID = resolveTaskID(*client, *id);
    if (!taskID) return std::unexpected(taskID.error());
    return runTaskApplyUpdate(*client, *taskID, doc.fields, doc.body, out);
  }
  if (const auto* board = nonEmptySingleValue(doc.fields, "board")) {
    auto boardID = resolveBoardByName(*client, *board);
    if (!boardID) return util::wrap("failed to resolve board", boardID.error());
    return runTaskApplyCreateInBoard(*client, *boardID, doc.fields, doc.body, sourceName, out);
  }
  return runTaskApplyCreate(*client, doc.fields, doc.body, sourceName, out);
}

}  // namespace cmd
