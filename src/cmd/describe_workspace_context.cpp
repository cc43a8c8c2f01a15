
/*
 * Prints a task together with an optional board and project, for a workspace session. The task
 * must resolve and load, or the command fails before anything is printed. Board and project come
 * from flags, and each is printed after the task under its own "--- ... ---" separator. Their
 * warnings go to the error stream, with text made safe according to that stream's own terminal
 * flag.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "resolve/resolve.h"
#include "cmd/task_views.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

// Only the task is required: a board or project that cannot be found is a
// warning, and the agent reading this still gets the rest. A part of the
// task's own view that could not be read fails the run, as describe task
// does.
util::Status runDescribeWorkspaceContext(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto id = resolve::TaskID(*client, args[0]);
  if (!id) return std::unexpected(id.error());
  auto task = client->GetTask(*id);
  if (!task) return util::wrap("failed to get task", task.error());

  // outputOf and errorOutputOf are unpacked into a stream and its terminal flag, so stdout and
  // stderr are each made safe for where they go.
  const auto [out, toTerminal] = outputOf(command);
  const auto [err, errToTerminal] = errorOutputOf(command);
  // Warnings use errToTerminal, not toTerminal, because they are written to err.
  const auto warningText = [&](std::string_view text) { return text::DisplayText(text, errToTerminal); };
  out << "--- Task ---\n";
  // Only the task's unread parts are collected. Board and project failures below stay warnings and
  // never enter this vector.
  const std::vector<util::Error> unread = printTaskDetail(*client, *task, out, toTerminal);

  if (const std::string& board = command.getString("board"); !board.empty()) {
    // The board flag is first turned into an ID by resolve::BoardByName, which the help text says
    // takes a UUID or a name. Resolving and fetching each have their own warning.
    if (auto boardID = resolve::BoardByName(*client, board); !boardID) {
      err << fmt::format("\nWarning: failed to resolve board {}: {}\n", warningText(board),
                         warningText(boardID.error().message));
    } else if (auto fetched = client->GetBoard(*boardID); !fetched) {
      // By this point the name has resolved, so the warning names the resolved ID rather than the
      // flag value.
      err << fmt::format("\nWarning: failed to get board {}: {}\n", warningText(*boardID),
                         warningText(fetched.error().message));
    } else {
      out << "\n--- Board ---\n";
      printBoardDetail(*fetched, out, toTerminal);
    }
  }
  if (const std::string& project = command.getString("project"); !project.empty()) {
    // The project flag goes straight to GetProject with no resolve step, so only a full ID is
    // found.
    if (auto fetched = client->GetProject(project); !fetched) {
      err << fmt::format("\nWarning: failed to get project {}: {}\n", warningText(project),
                         warningText(fetched.error().message));
    } else {
      out << "\n--- Project ---\n";
      printProjectDetail(*fetched, out, toTerminal);
    }
  }
  // Missing boards or projects have already been reported as warnings. Only the task's unread
  // parts decide the status.
  return partialFailure(command, unread);
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeWorkspaceContextCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "workspace-context <task_id>";
  c->aliases = {"wctx"};
  c->shortText = "Show full workspace session context (task + board + project)";
  c->longText =
      "Show the combined context for a workspace session: task details, board details,\n"
      "and project details in a single output. Designed for AI agent consumption.\n"
      "\n"
      "The <task_id> accepts a full UUID or a unique prefix (first 8 characters).\n"
      "Board and project IDs must be full UUIDs.\n"
      "Board also accepts a name (case-insensitive exact match).\n"
      "\n"
      "Examples:\n"
      "  # Task only\n"
      "  qv describe wctx abc12345\n"
      "\n"
      "  # Task + board (by full UUID)\n"
      "  qv describe wctx abc12345 --board 3180084c-1234-5678-abcd-ef0123456789\n"
      "\n"
      "  # Task + board (by name)\n"
      "  qv describe wctx abc12345 --board Main\n"
      "\n"
      "  # Task + board + project\n"
      "  qv describe wctx abc12345 --board 3180084c-1234-5678-abcd-ef0123456789 --project a1b2c3d4-5678-9abc-def0-123456789abc";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeWorkspaceContext;
  // Both flags default to empty, and an empty value skips that section entirely.
  c->flags().String("board", "", "", "Board ID to include in context");
  c->flags().String("project", "", "", "Project ID to include in context");
  return c;
}

}  // namespace cmd
