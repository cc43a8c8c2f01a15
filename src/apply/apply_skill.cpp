#include "apply/apply_kinds.h"

namespace apply {

util::Status applySkillYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  std::vector<std::string> tags = specList(spec, "tags");

  if (update) {
    // The ID is the skill's as the service knows it; names are not looked up.
    api::UpdateSkillRequest req;
    req.name = specString(spec, "name");
    req.description = specString(spec, "description");
    // An empty content would wipe the skill's instructions: left unchanged.
    if (auto content = specString(spec, "content"); content && !content->empty()) req.content = *content;
    req.tags = std::move(tags);
    auto updated = client.UpdateSkill(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update skill", updated.error());
    printApplied(ctx, "Skill", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Skill");
  if (!name) return std::unexpected(name.error());
  api::CreateSkillRequest req;
  req.name = *name;
  req.description = specString(spec, "description").value_or("");
  req.content = specString(spec, "content").value_or("");
  req.tags = std::move(tags);
  auto created = client.CreateSkill(req);
  if (!created) return util::wrap("failed to create skill", created.error());
  printApplied(ctx, "Skill", false, created->name, created->id);
  return {};
}

}  // namespace apply
