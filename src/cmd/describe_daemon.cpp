/*
 * Implements `describe daemon`: lists every daemon, picks one locally by the argument, and prints
 * the labelled view. It never branches on the output format, so -o apply changes nothing here. A
 * failed listing gets a context message, while the resolver's error is returned as it is.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "resolve/lookup.h"
#include "text/strings.h"

namespace cmd {

// Labels are padded to seventeen columns. Group ID and Group Permission appear as a pair, only
// when the daemon has a group. Capabilities are shown only when the list is non-empty.
void printDaemonDetail(const api::DaemonInfo& dm, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:              ", dm.id);
  d.line("Alias:           ", dm.alias);
  d.line("Machine Name:    ", dm.machine_name);
  d.lineIfSet("Machine ID:      ", dm.machine_id);
  d.line("Client Type:     ", dm.client_type);
  d.line("Platform:        ", dm.platform);
  d.line("Status:          ", dm.status);
  d.line("Owner ID:        ", dm.owner_id);
  // When the group ID is empty, the permission line is left out as well, whatever its value.
  if (!dm.group_id.empty()) {
    d.line("Group ID:        ", dm.group_id);
    d.line("Group Permission: ", dm.group_permission);
  }
  if (!dm.capabilities.empty()) d.line("Capabilities:    ", text::Join(dm.capabilities, ", "));
  d.line("Last Heartbeat:  ", dm.last_heartbeat);
  d.line("Created:         ", dm.created_at);
  d.line("Updated:         ", dm.updated_at);
}

namespace {

// A daemon has no document form: -o apply prints the view as well.
util::Status runDescribeDaemon(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // There is no single-daemon fetch here. The whole list is fetched, and resolve::Daemon matches
  // the argument within it, by alias, machine name or ID according to the help text.
  auto daemons = client->ListDaemons();
  if (!daemons) return util::wrap("failed to list daemons", daemons.error());
  auto daemon = resolve::Daemon(*daemons, args[0]);
  if (!daemon) return std::unexpected(daemon.error());
  const term::Output out = outputOf(command);
  printDaemonDetail(*daemon, out.stream, out.terminal);
  return {};
}

}  // namespace

// Unlike most kinds, this one takes no output branch. The parent command lists "daemon" among the
// kinds without a document form.
std::unique_ptr<cli::Command> newDescribeDaemonCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "daemon <alias-or-id>";
  c->aliases = {"daemons"};
  c->shortText = "Show details of a registered daemon";
  c->longText =
      "Show detailed information about a daemon by alias, machine name, or ID.\n"
      "\n"
      "Examples:\n"
      "  qv describe daemon qv-macmini\n"
      "  qv describe daemon abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeDaemon;
  return c;
}

}  // namespace cmd
