#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetNoteCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "notes";
  c->shortText = "List notes for a task";
  c->longText =
      "List all notes attached to a task.\n"
      "\n"
      "Examples:\n"
      "  qv get notes --task abc123\n"
      "  qv get notes -t abc123";
  c->args = cli::NoArgs();
  c->run = notImplemented;
  c->flags().String("task", "t", "", "Task ID or prefix (required)").markRequired();
  return c;
}

}  // namespace cmd
