#include "cmd/config.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "cmd/command_output.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace cmd {

namespace {

// Who the context acts as, or how it authenticates when it names no one.
std::string userColumn(const config::Context& context) {
  if (!context.user.empty()) return context.user;
  if (!context.api_key.empty()) return "(api-key)";
  return "(no auth)";
}

}  // namespace

util::Status runConfigGetContexts(cli::Command& command, const cli::Args&) {
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  auto& out = command.out();
  if (config->contexts.empty()) {
    out << "No contexts configured.\nRun 'qv login -n <name>' to create one.\n";
    return {};
  }

  // The file's text is anyone's who could write it: on a terminal it is
  // filtered before the columns are measured, so they align as shown.
  const bool toTerminal = outputOf(command).terminal;
  auto shown = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  using Row = std::array<std::string, 4>;
  std::vector<Row> rows = {{"CURRENT", "NAME", "API URL", "USER"}};
  for (const auto& named : config->contexts) {
    rows.push_back({named.name == config->current_context ? "*" : "", shown(named.name),
                    shown(named.context.api_url), shown(userColumn(named.context))});
  }
  // Every column but the last is as wide as its widest cell plus two.
  std::array<std::size_t, 3> widths{};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < widths.size(); ++i) widths[i] = std::max(widths[i], text::RuneCount(row[i]));
  }
  std::string text;
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
      text += row[i];
      text.append(widths[i] + 2 - text::RuneCount(row[i]), ' ');
    }
    text += row[3];
    text += '\n';
  }
  out << text;
  return {};
}

std::unique_ptr<cli::Command> newConfigGetContextsCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "get-contexts";
  command->aliases = {"get-context"};
  command->shortText = "Display all contexts";
  command->longText =
      "Display all contexts from the config file.\nThe current context is marked with an asterisk (*).\n\n"
      "Output columns:\n  CURRENT   Shows * for the active context\n  NAME      Context name\n"
      "  API URL   The API endpoint URL\n  USER      Username or auth type\n\nExamples:\n"
      "  # List all contexts\n  qv config get-contexts\n\n  # Alias\n  qv config get-context";
  command->run = runConfigGetContexts;
  return command;
}

}  // namespace cmd
