/*
 * Implements `get comments` in two modes chosen by --task. With a task it resolves the task ID,
 * fetches that task's comments and prints them either as apply documents or grouped under
 * DESCRIPTION, one NOTE heading per note, GENERAL and RESOLVED. Without one it prints the first
 * page of the recent-comments feed as a fixed-width table, passing --status along. groupComments
 * returns pointers into the fetched vector, so the groups are used only while that vector is
 * alive. Apply output is refused without --task.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/comment_views.h"
#include "cmd/get.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/terminal_safe.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"

namespace cmd {

namespace {

// The feed shows its first page only; --limit and --page belong to the
// client-side lists.
constexpr std::int64_t kRecentPageSize = 50;

util::Status runGetAllComments(cli::Command& command, const api::Client& client) {
  // Asks for page 1 with 50 records per page and passes the --status value as given.
  auto reply = client.ListRecentComments(1, kRecentPageSize, command.getString("status"));
  if (!reply) return util::wrap("failed to list comments", reply.error());
  const auto [out, toTerminal] = outputOf(command);
  if (reply->comments.empty()) {
    out << "No comments.\n";
    return {};
  }
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Four widths for five columns leave AGE, the last, without a width.
  static constexpr std::array<std::size_t, 4> widths{8, 6, 40, 30};
  out << fixedWidthLine(widths, std::array<std::string, 5>{"ID", "STATUS", "CONTENT", "TASK", "AGE"});
  out << fixedWidthLine(widths, std::array<std::string, 5>{"--------", "------", std::string(40, '-'),
                                                            std::string(30, '-'), "---"});
  // now is read once, so every age is measured from the same instant.
  const api::Time now = api::Time::Now();
  for (const api::CommentWithTask& c : reply->comments) {
    const std::string replies = c.replies.empty() ? "" : fmt::format(" ({} replies)", c.replies.size());
    // The ID is shortened, an empty status shows as open, and content and task title are cut to 40
    // and 30 to fit their widths. A reply count is appended to the age, e.g. 3 replies adds " (3
    // replies)".
    out << fixedWidthLine(widths, std::array{text(util::shortID(c.id)), c.status.empty() ? "open" : text(c.status),
                                             text(commentTruncateStr(c.content, 40)),
                                             text(commentTruncateStr(c.task_title, 30)),
                                             commentTimeAgo(c.created_at, now) + replies});
  }
  // The footer appears only when the feed has more than one page, e.g. "Showing page 1 of 3
  // (total: 120)".
  if (reply->totalPages > 1) {
    out << fmt::format("\nShowing page {} of {} (total: {})\n", reply->page, reply->totalPages, reply->total);
  }
  return {};
}

// A task's top-level comments in the group they are shown under, each group
// in the order the service sent.
struct CommentGroups {
  std::vector<const api::Comment*> description;
  std::vector<std::pair<std::string, std::vector<const api::Comment*>>> notes;  // by note, in order of appearance
  std::vector<const api::Comment*> general;
  std::vector<const api::Comment*> resolved;
};

CommentGroups groupComments(const std::vector<api::Comment>& comments) {
  CommentGroups groups;
  for (const api::Comment& c : comments) {
    // Resolution is tested first, so a resolved comment lands in RESOLVED whatever its anchor. A
    // note anchor with an empty note ID, and any other anchor, falls to GENERAL.
    if (commentIsResolved(c)) {
      groups.resolved.push_back(&c);
    } else if (c.anchor_target == "description") {
      groups.description.push_back(&c);
    } else if (c.anchor_target == "note" && !c.anchor_target_id.empty()) {
      // Note groups are found by linear search, which keeps first-appearance order: anchors n2,
      // n1, n2 give group n2 with two comments, then n1 with one.
      auto group = std::ranges::find_if(groups.notes, [&](const auto& g) { return g.first == c.anchor_target_id; });
      if (group == groups.notes.end()) {
        groups.notes.emplace_back(c.anchor_target_id, std::vector<const api::Comment*>{});
        group = std::prev(groups.notes.end());
      }
      group->second.push_back(&c);
    } else {
      groups.general.push_back(&c);
    }
  }
  return groups;
}

util::Status runGetCommentsForTask(cli::Command& command, const api::Client& client) {
  auto taskID = resolve::TaskID(client, command.getString("task"));
  if (!taskID) return std::unexpected(taskID.error());
  auto comments = client.ListComments(*taskID);
  if (!comments) return util::wrap("failed to list comments", comments.error());
  const auto [out, toTerminal] = outputOf(command);
  if (comments->empty()) {
    // For a task, the no-comments message goes to the list-message stream, while the feed writes
    // its own to out.
    listMessageOutputOf(command).stream << "No comments.\n";
    return {};
  }
  if (isApplyOutput(command)) {
    // Apply output lists every comment ungrouped, with --- between documents and the resolved task
    // ID passed to each.
    bool first = true;
    for (const api::Comment& comment : *comments) {
      if (!first) out << "---\n";
      first = false;
      apply::printCommentApply(comment, *taskID, out, toTerminal);
    }
    return {};
  }
  const CommentGroups groups = groupComments(*comments);
  const api::Time now = api::Time::Now();
  // Empty groups print nothing, not even their heading, and each heading carries its count, e.g.
  // GENERAL (2).
  auto print = [&](const std::string& heading, const std::vector<const api::Comment*>& group, bool blankAfter) {
    if (group.empty()) return;
    out << heading << " (" << group.size() << ")\n";
    for (const api::Comment* comment : group) printCommentLine(*comment, now, out, toTerminal);
    if (blankAfter) out << '\n';
  };
  print("DESCRIPTION", groups.description, true);
  for (const auto& [noteID, group] : groups.notes) print("NOTE " + text::DisplayText(util::shortID(noteID), toTerminal), group, true);
  print("GENERAL", groups.general, true);
  // RESOLVED is the only group printed without a blank line after it.
  print("RESOLVED", groups.resolved, false);
  return {};
}

util::Status runGetComments(cli::Command& command, const cli::Args&) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // getClient runs before the --task check, so a client failure is reported ahead of the missing
  // --task error for apply output.
  if (!command.getString("task").empty()) return runGetCommentsForTask(command, *client);
  if (isApplyOutput(command)) return util::fail("--task is required when using -o apply for comments");
  return runGetAllComments(command, *client);
}

}  // namespace

std::unique_ptr<cli::Command> newGetCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comments";
  c->shortText = "List comments for a task or across all tasks";
  c->longText =
      "List comments attached to a task, or list all comments across all tasks.\n"
      "\n"
      "When --task is provided, comments are grouped by anchor target: DESCRIPTION, NOTE, GENERAL, and RESOLVED.\n"
      "When --task is omitted, lists all comments across all tasks with task context and status column.\n"
      "\n"
      "Use --status to filter by comment status (open, resolved, annotated).\n"
      "\n"
      "Examples:\n"
      "  qv get comments --task abc123\n"
      "  qv get comments -t abc123\n"
      "  qv get comments\n"
      "  qv get comments --status open\n"
      "  qv get comments --status resolved";
  c->args = cli::NoArgs();
  c->run = runGetComments;
  c->flags().String("task", "t", "", "Task ID or prefix (optional, omit to list all)");
  c->flags().String("status", "", "", "Filter by comment status: open, resolved, annotated");
  return c;
}

}  // namespace cmd
