#include "cmd/tui.h"

#include <ostream>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/root.h"
#include "config/connection.h"
#include "text/terminal_safe.h"
#include "tui/run.h"

namespace cmd {

// The UI owns the terminal while it runs, so its failure is reported here
// once, plainly, instead of with the parser's usage text after a screen the
// user has just left; the entry point then only sets the exit status. The
// message may quote service text or paths, so it passes the same filter the
// entry point applies.
util::Status RunTUI(cli::Command& command, const cli::Args&) {
  auto status = tui::Run(Version, selectionOf(command));
  if (!status) {
    command.out().flush();
    command.err() << text::DisplayText(status.error().message, command.errIsTerminal()) << '\n';
    command.err().flush();
    status.error().reported = true;
  }
  return status;
}

std::unique_ptr<cli::Command> newTuiCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "tui";
  command->shortText = "Launch the interactive TUI";
  command->longText =
      "Launch the interactive Terminal User Interface (TUI).\n\nThe TUI provides a full-screen interface for:\n"
      "  - Browsing and managing tasks\n  - Viewing task details\n  - Keyboard navigation\n\nExamples:\n  qv tui";
  command->run = RunTUI;
  return command;
}

}  // namespace cmd
