/*
 * Deletes a named context and saves the file, failing when the name is unknown.
 */
#include "cmd/config.h"

#include <ostream>

#include <fmt/format.h>

#include "util/quote.h"


namespace cmd {

util::Status runConfigDeleteContext(cli::Command& command, const cli::Args& args) {
  const std::string& name = args[0];
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  // An unknown name fails before anything is saved, so the file stays as it was.
  if (!config->DeleteContext(name)) return util::fail(fmt::format("context {} not found", util::quote(name)));
  // The confirmation is printed only after the save succeeds; a failed save returns its wrapped
  // error and prints nothing.
  if (auto saved = saveConfig(*config); !saved) return saved;
  command.out() << fmt::format("Deleted context {}.\n", util::quote(name));
  return {};
}

std::unique_ptr<cli::Command> newConfigDeleteContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "delete-context CONTEXT_NAME";
  // unset-context is an alias, so both names reach the same handler.
  command->aliases = {"unset-context"};
  command->args = cli::ExactArgs(1);
  command->shortText = "Delete a context";
  command->longText =
      "Delete a context from the config file.\nIf the deleted context was the current context, switches to "
      "the first available context.\n\nExamples:\n  # Delete a context\n  qv config delete-context "
      "old-server\n\n  # Using alias\n  qv config unset-context old-server\n\n  # Check contexts before "
      "deleting\n  qv config get-contexts\n  qv config delete-context unwanted";
  command->run = runConfigDeleteContext;
  return command;
}

}  // namespace cmd
