/*
 * Lists skills or shows one by name, merging the built-in skills with those the service stores.
 * allSkills puts the built-ins first and adds each service skill whose name no built-in already
 * takes, so a built-in always wins a name clash. A single name is looked up among the built-ins
 * before the service is asked, so built-ins need no client at all. Lists can be cut down by --tag
 * after the merge, and all output goes through the kSkills view.
 */
#include <array>

#include "builtin/skill_view.h"
#include "builtin/skills.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printSkillTable(std::span<const api::Skill> skills, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Four widths for five columns, so TAGS is not padded; NAME is not cut, so a name longer than 20
  // can push later columns.
  static constexpr std::array<std::size_t, 4> widths{36, 20, 8, 40};
  out << fixedWidthLine(widths, std::array<std::string, 5>{"ID", "NAME", "EDITABLE", "DESCRIPTION", "TAGS"});
  for (const api::Skill& s : skills) {
    out << fixedWidthLine(widths, std::array{text(s.id), text(s.name), std::string(s.editable ? "yes" : "no"),
                                             text(text::Truncate(s.description, 40)), text(text::Join(s.tags, ", "))});
  }
}

// Keeps the skills that carry the tag, through the shared keepTagged helper.
std::vector<api::Skill> filterSkillsByTag(const std::vector<api::Skill>& skills, std::string_view tag) {
  return keepTagged(skills, tag);
}

namespace {

const ListView<api::Skill> kSkills{"skills", "No skills found.", printSkillTable, apply::printSkillApply};

// The built-in skills, then the service's skills whose names they do not
// already take. The built-ins need no service, so they are listed without a
// login; a service that cannot be read is reported, not hidden.
std::vector<api::Skill> allSkills(const cli::Command& command, term::Output err) {
  std::vector<api::Skill> skills;
  // Built-ins come first, converted to the API form so both kinds print alike.
  for (const builtin::Skill& skill : builtin::Skills()) skills.push_back(builtin::ToAPISkill(skill));
  auto client = getClient(command);
  // Without a client the built-ins are returned with no warning at all.
  if (!client) return skills;
  auto stored = client->ListSkills();
  if (!stored) {
    // The warning goes to the error stream, so the skill list on standard output stays free of it.
    err.stream << "Warning: could not read the service's skills, showing the built-in skills only: "
               << text::DisplayText(stored.error().message, err.terminal) << '\n';
    return skills;
  }
  for (api::Skill& skill : *stored) {
    // A service skill whose name matches a built-in is dropped, so each name shows up once.
    if (builtin::FindByName(skill.name) == nullptr) skills.push_back(std::move(skill));
  }
  return skills;
}

util::Status runGetSkills(cli::Command& command, const cli::Args& args) {
  if (args.size() == 1) {
    // Always a name here, even when it looks like an ID.
    if (const builtin::Skill* skill = builtin::FindByName(args[0])) {
      printOne(command, builtin::ToAPISkill(*skill), kSkills);
      return {};
    }
    // A client is needed only for names that no built-in takes.
    auto client = getClient(command);
    if (!client) return std::unexpected(client.error());
    auto skill = client->GetSkillByName(args[0]);
    if (!skill) return util::wrap("failed to get skill " + util::quote(args[0]), skill.error());
    printOne(command, *skill, kSkills);
    return {};
  }
  // The error output is passed in so allSkills can warn without picking its own stream.
  std::vector<api::Skill> skills = allSkills(command, errorOutputOf(command));
  // The tag filter runs after the merge, so it applies to built-in and service skills alike.
  if (const std::string& tag = command.getString("tag"); !tag.empty()) skills = filterSkillsByTag(skills, tag);
  printList(command, skills, kSkills);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skills [name]";
  c->aliases = {"skill"};
  c->shortText = "List or get skills";
  c->longText =
      "List all skills, or get a specific skill by name.\n"
      "\n"
      "Skills are group-scoped capability definitions containing prompt content.\n"
      "Use --tag to filter by tag when listing.\n"
      "\n"
      "Examples:\n"
      "  qv get skills                  # list all skills\n"
      "  qv get skills --tag ai         # list skills filtered by tag\n"
      "  qv get skill my-skill          # get a specific skill by name";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetSkills;
  c->flags().String("tag", "", "", "Filter skills by tag");
  return c;
}

}  // namespace cmd
