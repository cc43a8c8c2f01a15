/*
 * Creates or updates a project. An update forwards name, description, cwd and git_remote_url as
 * the document gives them. A create requires a non-empty name and sends the other three as empty
 * text when they are absent.
 */
#include "apply/apply_kinds.h"

namespace apply {

util::Status applyProject(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    // Each field is the optional read from the spec, so a key left out of the document stays unset
    // in the request.
    api::UpdateProjectRequest req;
    req.name = specString(spec, "name");
    req.description = specString(spec, "description");
    req.cwd = specString(spec, "cwd");
    req.git_remote_url = specString(spec, "git_remote_url");
    auto updated = client.UpdateProject(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update project", updated.error());
    printApplied(ctx, "Project", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Project");
  if (!name) return std::unexpected(name.error());
  api::CreateProjectRequest req;
  req.name = *name;
  // The create request holds plain text, so an absent key becomes an empty string here.
  req.description = specString(spec, "description").value_or("");
  req.cwd = specString(spec, "cwd").value_or("");
  req.git_remote_url = specString(spec, "git_remote_url").value_or("");
  auto created = client.CreateProject(req);
  if (!created) return util::wrap("failed to create project", created.error());
  printApplied(ctx, "Project", false, created->name, created->id);
  return {};
}

}  // namespace apply
