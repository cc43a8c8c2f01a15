/*
 * Builds the run-as-daemon group command, also reachable as daemon, whose four subcommands start,
 * stop, status and run hand their work to runDaemonStart, runDaemonStop, runDaemonStatus and
 * runDaemonRun.
 */
#include "cmd/commands.h"
#include "cmd/daemon.h"

namespace cmd {

namespace {

// Subcommands made here carry only a use word, a short text and a handler; anything more, such as
// long text, is set on the result afterwards.
std::unique_ptr<cli::Command> newDaemonSubcommand(const char* use, cli::Text shortText, cli::Handler handler) {
  auto command = std::make_unique<cli::Command>();
  command->use = use;
  command->shortText = std::move(shortText);
  command->run = std::move(handler);
  return command;
}

}  // namespace

std::unique_ptr<cli::Command> newRunAsDaemonCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "run-as-daemon";
  command->aliases = {"daemon"};
  command->shortText = "Manage the workspace daemon";
  command->longText = R"(Manage the workspace daemon that connects to the Quorvane API via
Server-Sent Events (SSE) to receive and execute workspace sessions.

The daemon spawns agent processes in PTYs and streams their output back
to the server, enabling remote workspace execution.

Subcommands:
  start   Start the daemon in the background
  stop    Stop the running daemon
  status  Show daemon status
  run     Run the daemon in the foreground (used internally by start)

Examples:
  qv run-as-daemon start    # Start daemon in background
  qv run-as-daemon stop     # Stop running daemon
  qv run-as-daemon status   # Check daemon status
  qv run-as-daemon run      # Run in foreground (for debugging))";

  // The subcommands are created inside the callback passed to addCommandsLater rather than when
  // the group is built.
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newDaemonSubcommand("start", "Start the daemon in the background", runDaemonStart));
    command.addCommand(newDaemonSubcommand("stop", "Stop the running daemon", runDaemonStop));
    command.addCommand(newDaemonSubcommand("status", "Show daemon status", runDaemonStatus));
    // run is built apart from the others so its long text can be set before the group takes
    // ownership; after the move, `run` is empty and must not be used.
    auto run = newDaemonSubcommand("run", "Run the daemon in the foreground", runDaemonRun);
    run->longText = R"(Run the daemon in the foreground. This is the actual entry point
that 'qv run-as-daemon start' uses to launch the background process.

Can also be used directly for debugging or when running in a terminal multiplexer.)";
    command.addCommand(std::move(run));
  });
  return command;
}

}  // namespace cmd
