/*
 * Creates or updates a prompt, with the spec's tags read once for both paths. An update sends the
 * label as given and a template only when it is non-empty. A create requires a label and sends an
 * empty template when none is written.
 */
#include "apply/apply_kinds.h"

namespace apply {

util::Status applyPromptYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  std::vector<std::string> tags = specList(spec, "tags");

  if (update) {
    api::UpdatePromptRequest req;
    req.label = specString(spec, "label");
    // An empty or absent template is left out, so an update cannot blank the prompt's text.
    if (auto text = specString(spec, "template"); text && !text->empty()) req.template_ = *text;
    // The tags read from the spec go with every update, whatever they hold.
    req.tags = std::move(tags);
    auto updated = client.UpdatePrompt(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update prompt", updated.error());
    printApplied(ctx, "Prompt", true, updated->label, updated->id);
    return {};
  }

  auto label = requiredText(spec, "label", "Prompt");
  if (!label) return std::unexpected(label.error());
  api::CreatePromptRequest req;
  req.label = *label;
  req.template_ = specString(spec, "template").value_or("");
  req.tags = std::move(tags);
  auto created = client.CreatePrompt(req);
  if (!created) return util::wrap("failed to create prompt", created.error());
  printApplied(ctx, "Prompt", false, created->label, created->id);
  return {};
}

}  // namespace apply
