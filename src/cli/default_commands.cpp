// The commands every tree gets from the parser: `help` and `completion`.
#include <ostream>

#include "cli/internal.h"

namespace cli {
namespace {

std::unique_ptr<Command> newHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type " + root.commandPath() +
                   " help [path to command] for full details.";
  help->run = [](Command& self, const Args& args) -> util::Status {
    Command& root = self.root();
    auto found = detail::walk(root, args);
    if (found.unknown) {
      // An unknown topic is not a failure of `help`: it says so and shows
      // what there is.
      self.out() << "Unknown help topic [`";
      for (std::size_t i = 0; i < args.size(); ++i) self.out() << (i ? "` `" : "") << args[i];
      self.out() << "`]\n";
      root.err() << root.usageString();
      return {};
    }
    found.command->initDefaultFlags();
    self.out() << found.command->helpString();
    return {};
  };
  return help;
}

}  // namespace

void addDefaultCommands(Command& root) {
  // A tool without subcommands has nothing to ask help about.
  if (!root.hasSubCommands()) return;
  if (root.findChild("help") == nullptr) root.addCommand(newHelpCommand(root));
}

}  // namespace cli
