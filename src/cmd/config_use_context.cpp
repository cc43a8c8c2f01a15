/*
 * Makes a named context the current one and saves the file.
 */
#include "cmd/config.h"

#include <ostream>

#include <fmt/format.h>

#include "util/quote.h"


namespace cmd {

util::Status runConfigUseContext(cli::Command& command, const cli::Args& args) {
  const std::string& name = args[0];
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  // UseContext reports an unknown name with false; the command then fails without saving, and the
  // current context stays as it was.
  if (!config->UseContext(name)) return util::fail(fmt::format("context {} not found", util::quote(name)));
  // The switch persists only through the save; if the save fails, no confirmation is printed.
  if (auto saved = saveConfig(*config); !saved) return saved;
  command.out() << fmt::format("Switched to context {}.\n", util::quote(name));
  return {};
}

std::unique_ptr<cli::Command> newConfigUseContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "use-context CONTEXT_NAME";
  command->args = cli::ExactArgs(1);
  command->shortText = "Set the current context";
  command->longText =
      "Set the current context in the config file.\nAll subsequent commands will use this context.\n\n"
      "Examples:\n  # Switch to work context\n  qv config use-context work\n\n  # Switch to personal context\n"
      "  qv config use-context personal\n\n  # View available contexts first\n  qv config get-contexts\n"
      "  qv config use-context mycontext";
  command->run = runConfigUseContext;
  return command;
}

}  // namespace cmd
