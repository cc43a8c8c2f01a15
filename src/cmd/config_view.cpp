#include "cmd/config.h"

#include <ostream>

#include "cmd/command_output.h"
#include "cmd/secret_mask.h"
#include "text/terminal_safe.h"


namespace cmd {

util::Status runConfigView(cli::Command& command, const cli::Args&) {
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  // A fixed layout rather than the file itself, so secrets show masked.
  std::string text = "current-context: " + config->current_context + "\ncontexts:\n";
  for (const auto& named : config->contexts) {
    const config::Context& context = named.context;
    text += "- name: " + named.name + "\n";
    text += "  context:\n";
    text += "    api_url: " + context.api_url + "\n";
    if (!context.user.empty()) text += "    user: " + context.user + "\n";
    if (!context.token.empty()) text += "    token: " + maskSecret(context.token, 10, 5) + "\n";
    if (!context.api_key.empty()) text += "    api_key: " + maskSecret(context.api_key, 10, 5) + "\n";
  }
  // The file's text is anyone's who could write it: on a terminal it passes
  // the same filter as the service's.
  command.out() << text::DisplayText(text, outputOf(command).terminal);
  return {};
}

std::unique_ptr<cli::Command> newConfigViewCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "view";
  command->shortText = "Display the full config file";
  command->longText =
      "Display the full configuration in YAML-like format.\nShows all contexts with their settings.\n"
      "Sensitive values (tokens, API keys) are partially masked.\n\nExamples:\n  # View full config\n"
      "  qv config view";
  command->run = runConfigView;
  return command;
}

}  // namespace cmd
