/*
 * Renders tasks for people: an aligned table of short id, status, title and tags for lists, and a
 * labelled detail view that asks the client for the task's board and attachments. Full tasks and
 * summaries share templates that read the same fields. Every service string passes through
 * DisplayText, or DetailLines' text, for the terminal flag given. The detail view keeps printing
 * when a request fails and hands the errors back in the order they occurred.
 */
#include "cmd/task_views.h"

#include <ostream>
#include <string_view>

#include <fmt/format.h>

#include "cmd/detail_lines.h"
#include "cmd/table_writer.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"
#include "text/utf8.h"
#include "text/strings.h"
#include "text/terminal_safe.h"

namespace cmd {
namespace {

// Writes one indented line per linked item, "[short id] title (status)", with each part made
// display-safe by d.text.
void related(const DetailLines& d, const api::LinkedItemInfo& item) {
  d.out() << "  [" << d.text(util::shortID(item.id)) << "] " << d.text(item.title) << " (" << d.text(item.status)
          << ")\n";
}

}  // namespace

// Example: {"a","b"} gives "#a #b", and an empty list gives an empty string.
std::string formatTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ' ';
    out += '#';
    out += tag;
  }
  return out;
}

namespace {

// Shared by both filterTasksByStatus overloads; it copies the matching items and keeps their
// order.
template <typename T>
std::vector<T> keepStatus(const std::vector<T>& tasks, std::string_view status) {
  std::vector<T> kept;
  for (const auto& task : tasks)
    if (text::EqualFold(task.status, status)) kept.push_back(task);
  return kept;
}

// A task or its summary: the table reads the same four keys of either.
template <typename T>
void printTable(std::span<const T> tasks, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  // The header and rule lines go through the same writer, so their widths count in each column.
  // Every line has tabs, so nothing is written until flush.
  table.write("ID\tSTATUS\tTITLE\tTAGS\n");
  table.write("--\t------\t-----\t----\n");
  for (const T& task : tasks) {
    // Written as one text, like any other row source: a tab inside a title
    // starts a new cell, as it would for every reader of the table.
    table.write(fmt::format("{}\t{}\t{}\t{}\n", text(util::shortID(task.id)), text(task.status),
                            text(text::Truncate(task.title, 40)), text(text::Join(task.tags, ", "))));
  }
  table.flush();
}

}  // namespace

std::vector<api::Task> filterTasksByStatus(const std::vector<api::Task>& tasks, std::string_view status) {
  return keepStatus(tasks, status);
}

std::vector<api::TaskSummary> filterTasksByStatus(const std::vector<api::TaskSummary>& tasks,
                                                  std::string_view status) {
  return keepStatus(tasks, status);
}

void printTaskTable(std::span<const api::Task> tasks, std::ostream& out, bool toTerminal) {
  printTable(tasks, out, toTerminal);
}

void printTaskTable(std::span<const api::TaskSummary> tasks, std::ostream& out, bool toTerminal) {
  printTable(tasks, out, toTerminal);
}

std::vector<util::Error> printTaskDetail(const api::Client& client, const api::Task& task, std::ostream& out,
                                         bool toTerminal) {
  std::vector<util::Error> unread;
  DetailLines p(out, toTerminal);
  p.line("ID:          ", task.id);
  p.line("Title:       ", task.title);
  p.line("Status:      ", task.status);
  p.line("Tags:        ", text::Join(task.tags, ", "));
  // Optional dates and counters print only when set, so absent fields leave no empty labels.
  if (task.kickoff) p.line("Kickoff:     ", task.kickoff.Date());
  if (task.deadline) p.line("Deadline:    ", task.deadline.Date());
  p.line("Created:     ", formatDateTime(task.created_at));
  p.line("Updated:     ", formatDateTime(task.updated_at));
  if (!task.created_by.empty()) p.line("Created By:  ", task.created_by);
  if (!task.updated_by.empty()) p.line("Updated By:  ", task.updated_by);
  if (task.checkInCount > 0) p.line("Check-ins:   ", std::to_string(task.checkInCount));
  if (task.lastCheckedInAt) p.line("Last Check-in: ", task.lastCheckedInAt.DateTime());
  if (!task.groupId.empty()) p.line("Group:       ", task.groupId);
  if (!task.groupPermission.empty()) p.line("Sharing:     ", task.groupPermission);
  if (!task.path.empty()) p.line("Path:        ", task.path);

  // The rest of the view is still worth showing when the board cannot be
  // read, but not as a task on no board.
  if (auto board = client.GetTaskBoard(task.id); !board) {
    out << "Board:       " << kUnread << '\n';
    unread.push_back(util::wrap("failed to get the task's board", board.error()).error());
  } else if (board->has_value()) {
    const api::TaskBoardInfo& info = **board;
    out << "Board:       " << p.text(info.name) << " (" << p.text(util::shortID(info.id)) << ")\n";
  }

  p.metadata(task.metadata);

  if (task.derivedFrom) {
    out << "\nParent:\n";
    related(p, *task.derivedFrom);
  }
  if (!task.subtasks.empty()) {
    out << "\nSubtasks:\n";
    for (const auto& subtask : task.subtasks) related(p, subtask);
  }
  if (!task.linkedTo.empty()) {
    out << "\nLinked Tasks:\n";
    for (const auto& linked : task.linkedTo) related(p, linked);
  }

  // Likewise the attachments: a failed listing is not a task without files.
  if (auto resources = client.ListResources("todolist", task.id); !resources) {
    // kUnread marks the section as unreadable rather than empty, and the error is kept for the
    // caller.
    out << "\nAttachments:\n  " << kUnread << '\n';
    unread.push_back(util::wrap("failed to list the task's attachments", resources.error()).error());
  } else if (!resources->empty()) {
    out << "\nAttachments:\n";
    for (const api::ResourceResponse& r : *resources) {
      out << "  [" << p.text(util::shortID(r.id)) << "] " << p.text(r.originalName) << " (" << p.text(r.mimeType)
          << ", " << humanFileSize(r.fileSize) << ")\n";
    }
  }

  if (!task.description.empty()) {
    out << "\nDescription:\n" << p.text(task.description) << '\n';
  }

  if (!task.notes.empty()) {
    out << "\nNotes:\n";
    for (const api::Note& note : task.notes) {
      // Each note opens with a "---" line and one more closes the list, so two notes give three
      // separators.
      out << "---\n";
      out << '[' << p.text(util::shortID(note.id)) << "] " << formatDateTime(note.created_at) << '\n';
      out << p.text(note.content) << '\n';
    }
    out << "---\n";
  }
  // Empty when both the board and the attachments were read.
  return unread;
}

}  // namespace cmd
