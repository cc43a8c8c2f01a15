/*
 * Deletes a skill: it checks the argument, resolves the name or ID to a skill through the client,
 * then deletes by the resolved ID. The confirmation names the skill as it is stored.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeleteSkill(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "skill name"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto skill = resolve::Skill(*client, args[0]);
  // An argument that resolves to no skill stops here, before any delete request is sent.
  if (!skill) return util::wrap("failed to find skill " + util::quote(args[0]), skill.error());
  // Uses the resolved `id`, so a slug argument deletes the skill it matched.
  if (auto deleted = client->DeleteSkill(skill->id); !deleted) {
    return util::wrap("failed to delete skill", deleted.error());
  }
  command.out() << "Skill " << util::quote(skill->name) << " deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skill <name>";
  c->aliases = {"skills"};
  c->shortText = "Delete a skill";
  c->longText =
      "Delete a skill by name or ID.\n"
      "\n"
      "Accepts a skill name (slug) or a full UUID.\n"
      "Built-in skills (editable: false) cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete skill my-skill";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteSkill;
  return c;
}

}  // namespace cmd
