#include <fmt/format.h>
#include <fmt/ostream.h>

#include "util/short_forms.h"
#include "apply/apply_kinds.h"
#include "resolve/resolve.h"
#include "text/strings.h"

namespace apply {

std::vector<api::BoardColumn> parseColumns(const YamlValue& value) {
  std::vector<api::BoardColumn> columns;
  if (!value.isList()) return columns;
  for (const auto& item : value.items) {
    if (!item.isMap()) continue;
    api::BoardColumn column;
    column.name = specString(item, "name").value_or("");
    column.query = specString(item, "query").value_or("");
    columns.push_back(std::move(column));
  }
  return columns;
}

util::Status applyBoard(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    auto id = resolve::BoardByName(client, r.metadata.id);
    if (!id) return std::unexpected(id.error());
    api::UpdateBoardRequest req;
    req.name = specString(spec, "name");
    if (const YamlValue* columns = spec.find("columns")) req.columns = parseColumns(*columns);
    req.default_tags = specList(spec, "default_tags");
    auto updated = client.UpdateBoard(*id, req);
    if (!updated) return util::wrap("failed to update board", updated.error());
    printApplied(ctx, "Board", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Board");
  if (!name) return std::unexpected(name.error());
  api::CreateBoardRequest req;
  req.name = *name;
  req.board_type = specString(spec, "board_type").value_or("private");
  if (const YamlValue* columns = spec.find("columns")) req.columns = parseColumns(*columns);
  auto created = client.CreateBoard(req);
  if (!created) return util::wrap("failed to create board", created.error());

  // Default tags are not part of a create: they follow in an update. The
  // board exists either way, so a failure here is a warning, not an error.
  if (spec.find("default_tags") != nullptr) {
    api::UpdateBoardRequest extra;
    extra.default_tags = specList(spec, "default_tags");
    if (auto updated = client.UpdateBoard(created->id, extra); !updated) {
      fmt::print(*ctx.out, "Board created: {} ({}) (warning: failed to set extra fields: {})\n",
                 ctx.shown(created->name), ctx.shown(util::shortID(created->id)), ctx.shown(updated.error().message));
      return {};
    }
  }
  printApplied(ctx, "Board", false, created->name, created->id);
  return {};
}

util::Result<std::string> requiredText(const YamlValue& spec, std::string_view key, std::string_view kind) {
  auto text = specString(spec, key);
  if (!text || text->empty()) return util::fail(fmt::format("spec.{} is required for {}", key, kind));
  return *text;
}

void printApplied(const ApplyContext& ctx, std::string_view kind, bool update, std::string_view label,
                  std::string_view id) {
  fmt::print(*ctx.out, "{} {}: {} ({})\n", kind, update ? "updated" : "created", ctx.shown(label),
             ctx.shown(util::shortID(id)));
}

}  // namespace apply
