#include "cmd/root.h"

#include <utility>

#include "cli/standard_streams.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/context_completion.h"
#include "config/connection.h"
#include "term/tty.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

constexpr char kRootLong[] = R"(Quorvane CLI is a terminal-based client for Quorvane.

Verb-resource commands:
  qv get task                 List tasks
  qv describe task <id>       Show the details of a task
  qv apply -f <file>          Create or update resources from a file
  qv delete task <id>         Delete a task

Interactive mode:
  qv tui                      Browse tasks, boards and finances full-screen

Resources:
  qv get skills               List skills
  qv describe skill <name>    Show a skill and its instructions
  qv get prompts              List workspace prompts
  qv describe prompt <id>     Show a workspace prompt)";

using Factory = std::unique_ptr<cli::Command> (*)();

struct GroupDef {
  const char* id;
  const char* title;
  std::vector<Factory> members;
};

// The help groups in the order help lists them, each with its top-level
// commands in the order they are attached.
const std::vector<GroupDef>& groupDefs() {
  static const std::vector<GroupDef> defs = {
      {"crud", "Resource Commands:",
       {newGetCommand, newDescribeCommand, newApplyCommand, newDeleteCommand, newAnnotateCommand,
        newBindCommand, newUnbindCommand, newLinkCommand, newUnlinkCommand}},
      {"workspace", "Workspace & Daemon:", {newUpdateWorkspaceStatusCommand, newRunAsDaemonCommand}},
      {"search", "Search & Explore:", {newGrepCommand, newQueryCommand, newGraphCommand, newMarketCommand}},
      {"resource", "File Resources Management:",
       {newUploadCommand, newAttachCommand, newSyncCommand, newLocalSyncCommand}},
      {"config", "Configuration & Auth:", {newLoginCommand, newConfigCommand, newWhoamiCommand}},
      {"info", "Introspection:", {newTuiCommand, newApiResourcesCommand, newExplainCommand, newMigrateCommand}},
  };
  return defs;
}

// The context the command line chose joins the run's selection before any
// handler runs. Reads the root's own flag rather than looking the name up
// from the invoked command: `login` defines a local --context that names the
// context to write, and that one must not choose the run's context.
void storeChosenContext(cli::Command& command, const cli::Args&) {
  const cli::Flag* flag = command.root().persistentFlags().find("context");
  if (flag == nullptr || flag->stringValue.empty()) return;
  config::Selection selection = selectionOf(command);
  selection.context = flag->stringValue;
  setSelection(command, std::move(selection));
}

// The top-level commands, in their help groups, under the root.
void addTopLevelCommands(cli::Command& root) {
  for (const GroupDef& group : groupDefs()) {
    for (Factory factory : group.members) {
      auto command = factory();
      command->groupId = group.id;
      root.addCommand(std::move(command));
    }
  }
  root.addCommand(newSkillsCommand());
}

}  // namespace

std::unique_ptr<cli::Command> newRootCommand() {
  auto root = std::make_unique<cli::Command>();
  root->use = "qv";
  root->shortText = "qv is the Quorvane command-line client: a control plane for time, money, and knowledge";
  root->longText = kRootLong;
  root->version = std::string(Version);
  root->persistentPreRun = storeChosenContext;
  root->persistentFlags()
      .String("context", "", "", "Context to use (overrides current context)")
      .completeWith(contextNameLister());
  for (const GroupDef& group : groupDefs()) root->addGroup(group.id, group.title);
  root->addCommandsLater(addTopLevelCommands);
  return root;
}

int Execute(int argc, char** argv) {
  // Before anything opens a file or a socket.
  cli::HoldStandardDescriptors();
  cli::Args args(argv + 1, argv + argc);
  auto root = newRootCommand();
  // The process's environment is read here, once; everything below is
  // handed the selection through the tree.
  setSelection(*root, config::Selection{"", config::Environment::FromProcess()});
  const bool errIsTerminal = term::StderrIsTerminal();
  auto status = root->execute(args, errIsTerminal);
  if (!status) {
    // Service text quoted in an error must not drive the user's terminal.
    if (!status.error().reported) {
      cli::WriteStandardError(text::DisplayText(status.error().message, errIsTerminal) + "\n");
    }
    return 1;
  }
  // Output lost to a full disk or a closed descriptor must not pass for a
  // success: scripts rely on the exit status.
  if (!cli::FlushStandardOutput()) {
    cli::WriteStandardError("failed to write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace cmd
