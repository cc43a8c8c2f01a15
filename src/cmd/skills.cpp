#include <ostream>

#include "builtin/skills.h"
#include "cmd/commands.h"

namespace cmd {

// The texts of the built-in skills, for an agent's system prompt: the
// command line typed into a terminal UI workspace runs `qv skills`. It needs
// no configuration and never contacts the service.
util::Status runSkills(cli::Command& command, const cli::Args&) {
  bool first = true;
  for (const builtin::Skill& skill : builtin::Skills()) {
    if (!first) command.out() << '\n';
    first = false;
    command.out() << skill.content;
    if (!skill.content.ends_with('\n')) command.out() << '\n';
  }
  return {};
}

std::unique_ptr<cli::Command> newSkillsCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "skills";
  command->shortText = "Print the built-in skills' texts";
  command->args = cli::NoArgs();
  command->hidden = true;
  command->run = runSkills;
  return command;
}

}  // namespace cmd
