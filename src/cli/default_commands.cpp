// The commands every tree gets from the parser: `help` and `completion`.
#include <ostream>

#include <fmt/format.h>

#include "cli/internal.h"
#include "util/quote.h"

namespace cli {
namespace {

// A word of an unknown help topic in backquotes, so that spaces and quotes
// in it read as part of it, unless it holds what backquotes cannot show (a
// backquote, a control character other than tab, invalid UTF-8, a
// byte-order mark): then in double quotes with escapes.
std::string backquoted(std::string_view word) {
  std::string nonAscii;
  bool plain = word.find("\xEF\xBB\xBF") == std::string_view::npos;
  for (char c : word) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      nonAscii.push_back(c);
    } else if ((byte < ' ' && c != '\t') || c == '`' || byte == 0x7F) {
      plain = false;
    }
  }
  // Quoting escapes invalid UTF-8, and only that, as \x once ASCII is gone.
  if (plain && util::quote(nonAscii).find("\\x") != std::string::npos) plain = false;
  return plain ? fmt::format("`{}`", word) : util::quote(word);
}

std::unique_ptr<Command> newHelpCommand(const Command& root) {
  auto help = std::make_unique<Command>();
  help->use = "help [command]";
  help->shortText = "Help about any command";
  help->longText = "Help provides help for any command in the application.\nSimply type " + root.commandPath() +
                   " help [path to command] for full details.";
  help->run = [](Command& self, const Args& args) -> util::Status {
    Command& root = self.root();
    auto found = detail::walk(root, args);
    // A word left where a group that runs nothing of its own expects one
    // of its commands names no topic, at the root or below it ("help get
    // nosuch").
    const Command& reached = *found.command;
    if (found.unknown || (!found.rest.empty() && reached.hasSubCommands() && !reached.runnable())) {
      // It says so, as an error, and shows what there is; the run fails, so
      // a script that asks for a topic learns it is not there.
      std::string topic;
      for (const std::string& arg : args) {
        if (!topic.empty()) topic += ' ';
        topic += backquoted(arg);
      }
      self.writeError("Unknown help topic [" + topic + "]\n");
      self.writeError(reached.usageString());
      util::Error shown{"unknown help topic"};
      shown.reported = true;
      return std::unexpected(std::move(shown));
    }
    found.command->initDefaultFlags();
    self.write(found.command->helpString());
    return {};
  };
  return help;
}

struct Shell {
  std::string_view name;
  std::string (*script)(Command& root);
  std::string_view longText;  // "@" stands for the program name
};

constexpr std::string_view kBashLong = R"(Generate the autocompletion script for the bash shell.

To load completions in your current shell session:

	source <(@ completion bash)

To load completions for every new session, execute once:

#### Linux:

	@ completion bash > /etc/bash_completion.d/@

#### macOS:

	@ completion bash > $(brew --prefix)/etc/bash_completion.d/@

You will need to start a new shell for this setup to take effect.
)";

constexpr std::string_view kZshLong = R"(Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it. You can execute the following once:

	echo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

	source <(@ completion zsh)

To load completions for every new session, execute once:

#### Linux:

	@ completion zsh > "${fpath[1]}/_@"

#### macOS:

	@ completion zsh > $(brew --prefix)/share/zsh/site-functions/_@

You will need to start a new shell for this setup to take effect.
)";

constexpr std::string_view kFishLong = R"(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

	@ completion fish | source

To load completions for every new session, execute once:

	@ completion fish > ~/.config/fish/completions/@.fish

You will need to start a new shell for this setup to take effect.
)";

constexpr std::string_view kPowershellLong = R"(Generate the autocompletion script for powershell.

To load completions in your current shell session:

	@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your powershell profile.
)";

constexpr Shell kShells[] = {
    {"bash", detail::bashCompletion, kBashLong},
    {"zsh", detail::zshCompletion, kZshLong},
    {"fish", detail::fishCompletion, kFishLong},
    {"powershell", detail::powershellCompletion, kPowershellLong},
};

std::string withProgram(std::string_view text, std::string_view program) {
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += program;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The shells' commands, under `completion` once it is in the tree.
void addShellCommands(Command& completion) {
  std::string_view program = completion.root().name();
  for (const Shell& shell : kShells) {
    auto command = std::make_unique<Command>();
    command->use = std::string(shell.name);
    command->shortText = "Generate the autocompletion script for " + std::string(shell.name);
    command->longText = withProgram(shell.longText, program);
    command->args = NoArgs();
    command->run = [script = shell.script](Command& self, const Args&) -> util::Status {
      self.write(script(self.root()));
      return {};
    };
    completion.addCommand(std::move(command));
  }
}

std::unique_ptr<Command> newCompletionCommand(const Command& root) {
  auto completion = std::make_unique<Command>();
  completion->use = "completion";
  completion->shortText = "Generate the autocompletion script for the specified shell";
  completion->longText = "Generate the autocompletion script for " + std::string(root.name()) +
                         " for the specified shell.\nSee each sub-command's help for details on how to use the "
                         "generated script.\n";
  completion->addCommandsLater(addShellCommands);
  return completion;
}

// After the program's own commands, whenever those are defined.
void addHelpAndCompletion(Command& root) {
  if (root.findChild("completion") == nullptr) root.addCommand(newCompletionCommand(root));
  if (root.findChild("help") == nullptr) root.addCommand(newHelpCommand(root));
}

}  // namespace

void addDefaultCommands(Command& root) {
  // A tool without subcommands has nothing to ask help about.
  if (!root.hasSubCommands()) return;
  root.addCommandsLater(addHelpAndCompletion);
}

}  // namespace cli
