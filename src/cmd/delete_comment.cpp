
/*
 * Deletes one comment of a task. The task argument goes through `resolve::TaskID`, and
 * `findCommentID` matches the comment argument by prefix among that task's comments and their
 * direct replies. `DeleteComment` then takes both resolved IDs.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/resolve.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

// The comment among the task's comments and their direct replies whose ID
// starts with the argument; a 36-character argument is a whole ID.
util::Result<std::string> findCommentID(const api::Client& client, std::string_view taskID, std::string_view arg) {
  // 36 is the length of a hyphenated UUID; an argument at least that long is used whole without
  // listing comments, leaving its existence to the delete request.
  if (arg.size() >= 36) return std::string(arg);
  auto comments = client.ListComments(taskID);
  if (!comments) return util::wrap("failed to list comments for ID resolution", comments.error());
  std::vector<std::string> matches;
  for (const api::Comment& comment : *comments) {
    // Only top-level comments and one level of replies are searched; replies to replies are not
    // looked at.
    if (comment.id.starts_with(arg)) matches.push_back(comment.id);
    for (const api::Comment& reply : comment.replies) {
      if (reply.id.starts_with(arg)) matches.push_back(reply.id);
    }
  }
  // No match and several matches both fail; a prefix shared by two comments gives "matches 2
  // comments".
  if (matches.empty()) return util::fail(fmt::format("no comment found with ID prefix '{}'", arg));
  if (matches.size() > 1) {
    return util::fail(fmt::format("ambiguous ID prefix '{}' matches {} comments", arg, matches.size()));
  }
  return matches.front();
}

util::Status runDeleteComment(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "task ID"); !ok) return ok;
  if (auto ok = resolve::RequireIdentifier(args[1], "comment ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());
  auto commentID = findCommentID(*client, *taskID, args[1]);
  if (!commentID) return std::unexpected(commentID.error());
  if (auto deleted = client->DeleteComment(*taskID, *commentID); !deleted) {
    return util::wrap("failed to delete comment", deleted.error());
  }
  const term::Output out = outputOf(command);
  // The ID is passed through `DisplayText` for the terminal, since it comes from the argument or
  // the server.
  out.stream << "Comment deleted: " << text::DisplayText(*commentID, out.terminal) << '\n' << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comment <task-id> <comment-id>";
  c->shortText = "Delete a comment from a task";
  c->longText =
      "Delete a comment by task ID and comment ID.\n"
      "\n"
      "Both IDs accept partial prefixes (first 8 chars).\n"
      "\n"
      "Examples:\n"
      "  qv delete comment abc123 def456";
  c->args = cli::ExactArgs(2);
  c->run = runDeleteComment;
  return c;
}

}  // namespace cmd
