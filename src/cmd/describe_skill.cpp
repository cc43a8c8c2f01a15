/*
 * Shows one skill, built-in or stored, either as a labelled view or in apply form.
 * runDescribeSkill tries the built-in list by name first. It converts a match with
 * builtin::ToAPISkill so both kinds go through showSkill. showSkill chooses between apply output
 * and printSkillView. The builtin flag changes only which lines the view leaves out, not the apply
 * form.
 */
#include "builtin/skill_view.h"
#include "builtin/skills.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "resolve/lookup.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "cmd/value_format.h"
#include "text/strings.h"

namespace cmd {

namespace {

// A built-in skill belongs to no one and has no times, so its view stops at
// the tags before the content.
void printSkillView(const api::Skill& s, bool builtin, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("Name:        ", s.name);
  d.line("ID:          ", s.id);
  d.line("Description: ", s.description);
  out << "Editable:    " << formatFlag(s.editable) << '\n';
  if (!s.tags.empty()) d.line("Tags:        ", text::Join(s.tags, ", "));
  if (!builtin) {
    d.line("Owner ID:    ", s.owner_id);
    d.line("Group ID:    ", s.group_id);
    d.line("Created:     ", s.created_at);
    d.line("Updated:     ", s.updated_at);
  }
  // The content is always printed after a blank line, even when empty, and passes through d.text
  // like the labelled values.
  out << "\nContent:\n" << d.text(s.content) << '\n';
}

// Built-in and stored skills get the same apply form. Only the plain view looks at builtin.
void showSkill(cli::Command& command, const api::Skill& skill, bool builtin) {
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printSkillApply(skill, out);
  } else {
    printSkillView(skill, builtin, out.stream, out.terminal);
  }
}

util::Status runDescribeSkill(cli::Command& command, const cli::Args& args) {
  // Built-ins first, before any configuration is read: they need no login.
  if (const builtin::Skill* skill = builtin::FindByName(args[0])) {
    // Because the lookup stops here, a built-in name takes precedence over a stored skill with the
    // same name.
    showSkill(command, builtin::ToAPISkill(*skill), true);
    return {};
  }
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Only reached when no built-in matched. resolve::Skill gets the raw argument, which the help
  // text says may be a slug or a full UUID.
  auto skill = resolve::Skill(*client, args[0]);
  if (!skill) return util::wrap("failed to get skill", skill.error());
  showSkill(command, *skill, false);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skill <name>";
  c->aliases = {"skills"};
  c->shortText = "Show details of a specific skill";
  c->longText =
      "Show detailed information about a skill including its content.\n"
      "\n"
      "Accepts a skill name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe skill my-skill\n"
      "  qv describe skill abc12345-...";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeSkill;
  return c;
}

}  // namespace cmd
