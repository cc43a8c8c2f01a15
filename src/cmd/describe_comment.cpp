/*
 * Implements `describe comment`: resolves the required --task flag to a task ID, lists that task's
 * comment thread, and searches it locally for the argument. A match prints as the apply document,
 * which also takes the task ID, or through printCommentDetail. Each failure ends the run. These
 * include an unresolved task, a failed listing, and no matching comment.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/comment_views.h"
#include "cmd/describe.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "resolve/resolve.h"

namespace cmd {

namespace {

// The first comment, in thread order, whose ID starts with the argument: a
// top-level comment before its replies. No check for further matches.
const api::Comment* findComment(const std::vector<api::Comment>& comments, std::string_view prefix) {
  // Only top-level comments and their direct replies are searched; replies nested inside replies
  // are not visited.
  for (const api::Comment& comment : comments) {
    // starts_with is true for an empty prefix, so an empty argument matches the first comment in
    // the thread.
    if (comment.id.starts_with(prefix)) return &comment;
    for (const api::Comment& reply : comment.replies) {
      if (reply.id.starts_with(prefix)) return &reply;
    }
  }
  // The caller turns a null result into a "comment not found" error that carries the argument.
  return nullptr;
}

util::Status runDescribeComment(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The task comes from the flag, not the argument, and its resolution error is returned
  // unwrapped.
  auto taskID = resolve::TaskID(*client, command.getString("task"));
  if (!taskID) return std::unexpected(taskID.error());
  auto comments = client->ListComments(*taskID);
  if (!comments) return util::wrap("failed to list comments", comments.error());
  // The pointer points into *comments, which stays alive until this function returns, so it is
  // valid for both output branches below.
  const api::Comment* comment = findComment(*comments, args[0]);
  if (comment == nullptr) return util::fail("comment not found: " + args[0]);
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    // The apply form needs the task ID alongside the comment, because a comment is reached through
    // its task.
    apply::printCommentApply(*comment, *taskID, out);
  } else {
    printCommentDetail(*comment, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comment <comment-id>";
  c->shortText = "Show full comment thread with replies";
  c->longText =
      "Show detailed information about a comment, including its anchor,\n"
      "author, content, and all replies in the thread.\n"
      "\n"
      "The <comment-id> accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe comment abc123 --task def456\n"
      "  qv describe comment abc123 -t def456";
  // The one argument is the comment ID or prefix; the task is supplied separately through -t.
  c->args = cli::ExactArgs(1);
  c->run = runDescribeComment;
  // Comments are only reachable through their task on the service.
  c->flags().String("task", "t", "", "Task ID or prefix (required)").markRequired();
  return c;
}

}  // namespace cmd
