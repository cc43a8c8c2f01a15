/*
 * Renames a context through the config's own RenameContext and saves the result.
 */
#include "cmd/config.h"

#include <ostream>

#include <fmt/format.h>

#include "util/quote.h"


namespace cmd {

util::Status runConfigRenameContext(cli::Command& command, const cli::Args& args) {
  const std::string& oldName = args[0];
  const std::string& newName = args[1];
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  // RenameContext's error is returned unchanged and nothing is saved.
  if (auto renamed = config->RenameContext(oldName, newName); !renamed) return renamed;
  // The message quotes both names and appears only after a successful save.
  if (auto saved = saveConfig(*config); !saved) return saved;
  command.out() << fmt::format("Context {} renamed to {}.\n", util::quote(oldName), util::quote(newName));
  return {};
}

std::unique_ptr<cli::Command> newConfigRenameContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "rename-context OLD_NAME NEW_NAME";
  // Exactly two arguments: the old name first, then the new one.
  command->args = cli::ExactArgs(2);
  command->shortText = "Rename a context";
  command->longText =
      "Rename an existing context.\nIf the renamed context is the current context, the current context is "
      "updated.\n\nExamples:\n  # Rename a context\n  qv config rename-context dev development\n\n"
      "  # Rename current context\n  qv config rename-context work work-prod";
  command->run = runConfigRenameContext;
  return command;
}

}  // namespace cmd
