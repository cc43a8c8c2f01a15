/*
 * Prints registered daemons as a fixed-width table and implements `get daemons`. Unlike get
 * agents, it always fetches the full daemon list first. It then either resolves one alias or ID
 * against that list with resolve::Daemon before printOne, or prints the whole list with printList.
 * The kDaemons view has no apply printer.
 */
#include <array>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "resolve/lookup.h"
#include "cmd/value_format.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printDaemonTable(std::span<const api::DaemonInfo> daemons, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Five widths for six columns leave LAST HEARTBEAT without a width. Alias and machine name are
  // cut to 18, their widths, and the heartbeat is printed as the service sent it.
  static constexpr std::array<std::size_t, 5> widths{36, 18, 18, 10, 8};
  out << fixedWidthLine(widths, std::array<std::string, 6>{"ID", "ALIAS", "MACHINE", "PLATFORM", "STATUS",
                                                            "LAST HEARTBEAT"});
  for (const api::DaemonInfo& d : daemons) {
    out << fixedWidthLine(widths, std::array{text(d.id), text(text::Truncate(d.alias, 18)), text(text::Truncate(d.machine_name, 18)),
                                             text(d.platform), text(d.status), text(d.last_heartbeat)});
  }
}

namespace {

// Daemons have no document form: -o apply prints the table.
const ListView<api::DaemonInfo> kDaemons{"daemons", "No daemons found.", printDaemonTable};

util::Status runGetDaemons(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto daemons = client->ListDaemons();
  if (!daemons) return util::wrap("failed to list daemons", daemons.error());
  if (args.size() == 1) {
    // The lookup runs on the already fetched list, and its error is returned without wrapping.
    auto daemon = resolve::Daemon(*daemons, args[0]);
    if (!daemon) return std::unexpected(daemon.error());
    printOne(command, *daemon, kDaemons);
    return {};
  }
  printList(command, *daemons, kDaemons);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetDaemonCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "daemons [name-or-id]";
  c->aliases = {"daemon"};
  c->shortText = "List or get registered daemons";
  c->longText =
      "List all registered daemons, or get a specific daemon by alias or ID.\n"
      "\n"
      "Daemons are background processes that connect to the Quorvane API\n"
      "via SSE and execute workspace sessions by spawning agent processes.\n"
      "\n"
      "Examples:\n"
      "  qv get daemons                  # list all daemons\n"
      "  qv get daemon qv-macmini        # get a specific daemon by alias\n"
      "  qv get daemon abc12345          # get a specific daemon by ID prefix";
  // At most one argument is accepted; with none, every daemon is listed.
  c->args = cli::MaximumNArgs(1);
  c->run = runGetDaemons;
  return c;
}

}  // namespace cmd
