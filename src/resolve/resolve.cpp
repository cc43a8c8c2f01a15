#include "cmd/resolve.h"

#include <fmt/format.h>

#include <vector>

#include "cmd/text.h"

namespace cmd {
namespace {

// Identifiers are UUID texts: an argument of this length is a whole one.
constexpr std::size_t kFullIDLength = 36;

}  // namespace

util::Status requireIdentifier(std::string_view arg, std::string_view what) {
  if (trimSpace(arg).empty()) return util::fail(fmt::format("{} must not be empty", what));
  return {};
}

util::Result<std::string> resolveTaskID(const api::Client& client, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = requireIdentifier(arg, "task ID"); !ok) return std::unexpected(ok.error());

  auto tasks = client.ListTasks();
  if (!tasks) return util::wrap("failed to fetch tasks for ID resolution", tasks.error());

  std::vector<const api::Task*> matches;
  for (const auto& task : *tasks)
    if (task.id.starts_with(arg)) matches.push_back(&task);

  if (matches.empty()) return util::fail(fmt::format("no task found with ID prefix '{}'", arg));
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* task : matches)
    lines.push_back(fmt::format("{} ({})", errorText(shortTaskID(task->id)), errorText(truncate(task->title, 30))));
  return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} tasks:\n  {}\nPlease use a longer prefix", arg,
                                matches.size(), join(lines, "\n  ")));
}

util::Result<std::string> resolveNoteID(const api::Client& client, std::string_view taskID, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = requireIdentifier(arg, "note ID"); !ok) return std::unexpected(ok.error());

  auto notes = client.ListNotes(taskID);
  if (!notes) return util::wrap("failed to fetch notes for ID resolution", notes.error());

  std::vector<const api::Note*> matches;
  for (const auto& note : *notes)
    if (note.id.starts_with(arg)) matches.push_back(&note);

  if (matches.empty()) return util::fail(fmt::format("no note found with ID prefix '{}'", arg));
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* note : matches)
    lines.push_back(fmt::format("{} ({})", shortTaskID(note->id), note->created_at.DateTime()));
  return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} notes:\n  {}\nPlease use a longer prefix", arg,
                                matches.size(), join(lines, "\n  ")));
}

util::Result<std::string> resolveCommentID(const api::Client& client, std::string_view taskID,
                                           std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = requireIdentifier(arg, "comment ID"); !ok) return std::unexpected(ok.error());

  auto comments = client.ListComments(taskID);
  if (!comments) return util::wrap("failed to fetch comments for ID resolution", comments.error());

  // Thread order: each top-level comment, then its replies.
  std::vector<const std::string*> matches;
  for (const auto& comment : *comments) {
    if (comment.id.starts_with(arg)) matches.push_back(&comment.id);
    for (const auto& reply : comment.replies)
      if (reply.id.starts_with(arg)) matches.push_back(&reply.id);
  }

  if (matches.empty()) return util::fail(fmt::format("no comment found with ID prefix '{}'", arg));
  if (matches.size() > 1)
    return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} comments", arg, matches.size()));
  return *matches.front();
}

util::Result<std::string> resolveBoardByName(const api::Client& client, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = requireIdentifier(arg, "board ID or name"); !ok) return std::unexpected(ok.error());

  auto boards = client.ListBoards();
  if (!boards) return util::wrap("failed to fetch boards for resolution", boards.error());

  const std::string wanted = toLower(arg);
  std::vector<const api::BoardWithMeta*> matches;
  for (const auto* list : {&boards->owned_boards, &boards->shared_boards})
    for (const auto& board : *list)
      if (toLower(board.name) == wanted) matches.push_back(&board);

  if (matches.empty())
    return util::fail(fmt::format("no board found with name '{}' (use full UUID for ID-based lookup)", arg));
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* board : matches)
    lines.push_back(fmt::format("{} ({})", errorText(board->id), errorText(truncate(board->name, 30))));
  return util::fail(fmt::format("ambiguous name '{}' matches {} boards:\n  {}\nPlease use the board ID instead", arg,
                                matches.size(), join(lines, "\n  ")));
}

}  // namespace cmd
