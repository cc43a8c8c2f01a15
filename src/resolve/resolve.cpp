/*
 * Expands identifiers typed by a user into full task, note, comment and board IDs. Each resolver
 * first takes a 36-byte argument as already complete, then rejects a blank one with
 * RequireIdentifier. It then fetches the relevant listing and keeps the records whose ID starts
 * with the argument (for BoardByName, whose name equals it ignoring case). One match gives its ID;
 * none or several give an error, most ambiguity errors listing the candidates so the user can
 * retype.
 */
#include "resolve/resolve.h"

#include <fmt/format.h>

#include <vector>

#include "util/short_forms.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "term/tty.h"

namespace resolve {
namespace {

// Identifiers are UUID texts: an argument of this length is a whole one.
constexpr std::size_t kFullIDLength = 36;

}  // namespace

util::Status RequireIdentifier(std::string_view arg, std::string_view what) {
  // Only blankness is tested; the trimmed text is not passed on, and callers keep using the
  // argument as typed.
  if (text::TrimSpace(arg).empty()) return util::fail(fmt::format("{} must not be empty", what));
  return {};
}

util::Result<std::string> TaskID(const api::Client& client, std::string_view arg) {
  // The length test comes before RequireIdentifier, so a 36-byte argument is returned as is, with
  // no request and no check of its characters.
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = RequireIdentifier(arg, "task ID"); !ok) return std::unexpected(ok.error());

  auto tasks = client.ListTasks();
  if (!tasks) return util::wrap("failed to fetch tasks for ID resolution", tasks.error());

  std::vector<const api::Task*> matches;
  for (const auto& task : *tasks)
    if (task.id.starts_with(arg)) matches.push_back(&task);

  if (matches.empty()) return util::fail(fmt::format("no task found with ID prefix '{}'", arg));
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* task : matches)
    lines.push_back(fmt::format("{} ({})", term::ErrorText(util::shortID(task->id)), term::ErrorText(text::Truncate(task->title, 30))));
  return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} tasks:\n  {}\nPlease use a longer prefix", arg,
                                matches.size(), text::Join(lines, "\n  ")));
}

util::Result<std::string> NoteID(const api::Client& client, std::string_view taskID, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = RequireIdentifier(arg, "note ID"); !ok) return std::unexpected(ok.error());

  auto notes = client.ListNotes(taskID);
  if (!notes) return util::wrap("failed to fetch notes for ID resolution", notes.error());

  std::vector<const api::Note*> matches;
  for (const auto& note : *notes)
    if (note.id.starts_with(arg)) matches.push_back(&note);

  if (matches.empty()) return util::fail(fmt::format("no note found with ID prefix '{}'", arg));
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* note : matches)
    lines.push_back(fmt::format("{} ({})", util::shortID(note->id), note->created_at.DateTime()));
  return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} notes:\n  {}\nPlease use a longer prefix", arg,
                                matches.size(), text::Join(lines, "\n  ")));
}

util::Result<std::string> CommentID(const api::Client& client, std::string_view taskID, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = RequireIdentifier(arg, "comment ID"); !ok) return std::unexpected(ok.error());

  auto comments = client.ListComments(taskID);
  if (!comments) return util::wrap("failed to fetch comments for ID resolution", comments.error());

  // Thread order: each top-level comment, then its replies.
  std::vector<const std::string*> matches;
  // The prefix is tested against each top-level comment and each of its replies, so a reply can be
  // the single match. matches holds pointers to ID strings that live in comments until the return.
  for (const auto& comment : *comments) {
    if (comment.id.starts_with(arg)) matches.push_back(&comment.id);
    for (const auto& reply : comment.replies)
      if (reply.id.starts_with(arg)) matches.push_back(&reply.id);
  }

  if (matches.empty()) return util::fail(fmt::format("no comment found with ID prefix '{}'", arg));
  // Unlike tasks and notes, this ambiguity error gives only the count, not the candidates.
  if (matches.size() > 1)
    return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} comments", arg, matches.size()));
  return *matches.front();
}

util::Result<std::string> BoardByName(const api::Client& client, std::string_view arg) {
  if (arg.size() == kFullIDLength) return std::string(arg);
  if (auto ok = RequireIdentifier(arg, "board ID or name"); !ok) return std::unexpected(ok.error());

  auto boards = client.ListBoards();
  if (!boards) return util::wrap("failed to fetch boards for resolution", boards.error());

  // Whole names are compared after text::ToLower on both sides, so "Roadmap" finds a board named
  // "ROADMAP", while a partial name finds nothing.
  const std::string wanted = text::ToLower(arg);
  std::vector<const api::BoardWithMeta*> matches;
  for (const auto* list : {&boards->owned_boards, &boards->shared_boards})
    for (const auto& board : *list)
      if (text::ToLower(board.name) == wanted) matches.push_back(&board);

  if (matches.empty())
    return util::fail(fmt::format("no board found with name '{}' (use full UUID for ID-based lookup)", arg));
  // When several boards share the name, across owned and shared lists, the error lists full IDs,
  // which the 36-byte check above then accepts directly.
  if (matches.size() == 1) return matches.front()->id;

  std::vector<std::string> lines;
  for (const auto* board : matches)
    lines.push_back(fmt::format("{} ({})", term::ErrorText(board->id), term::ErrorText(text::Truncate(board->name, 30))));
  return util::fail(fmt::format("ambiguous name '{}' matches {} boards:\n  {}\nPlease use the board ID instead", arg,
                                matches.size(), text::Join(lines, "\n  ")));
}

util::Result<std::optional<api::BoardWithMeta>> BoardByIDPrefix(const api::BoardListResponse& boards,
                                                                std::string_view arg) {
  // Works on a listing the caller already fetched, so no request is made and RequireIdentifier is
  // not applied. An empty arg is a prefix of every ID.
  std::vector<const api::BoardWithMeta*> matches;
  for (const auto* list : {&boards.owned_boards, &boards.shared_boards})
    for (const auto& board : *list)
      if (board.id.starts_with(arg)) matches.push_back(&board);

  // No match is a successful empty optional, not an error.
  if (matches.empty()) return std::optional<api::BoardWithMeta>();
  if (matches.size() == 1) return std::optional<api::BoardWithMeta>(*matches.front());

  // Full IDs, as the name ambiguity lists them: the user picks one to type.
  std::vector<std::string> lines;
  for (const auto* board : matches)
    lines.push_back(fmt::format("{} ({})", term::ErrorText(board->id), term::ErrorText(text::Truncate(board->name, 30))));
  return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} boards:\n  {}\nPlease use a longer prefix", arg,
                                matches.size(), text::Join(lines, "\n  ")));
}

}  // namespace resolve
