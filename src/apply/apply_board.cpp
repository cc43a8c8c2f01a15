#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstdint>
#include <limits>
#include <optional>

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

std::vector<api::BoardColumn> keepCurrentColumns(std::vector<api::BoardColumn> columns,
                                                const std::vector<api::BoardColumn>& current) {
  std::vector<bool> taken(current.size(), false);
  std::optional<std::int64_t> previous;
  for (auto& column : columns) {
    std::optional<std::int64_t> kept;
    for (std::size_t i = 0; i < current.size(); ++i) {
      if (taken[i] || current[i].name != column.name) continue;
      taken[i] = true;
      column.id = current[i].id;
      column.actions = current[i].actions;
      kept = current[i].order;
      break;
    }
    // The numbers rise in the document's order: a kept column keeps its own
    // while it still comes after the one before, so an unedited document
    // sends every number back as it was.
    if (kept && (!previous || *kept > *previous))
      column.order = *kept;
    else if (previous)
      column.order = *previous < std::numeric_limits<std::int64_t>::max() ? *previous + 1 : *previous;
    else
      column.order = 0;
    previous = column.order;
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
    // A document does not carry column ids and actions: sent without them,
    // the board's columns would lose theirs. They come from the board as it
    // stands, or nothing is sent.
    if (!req.columns.empty()) {
      auto board = client.GetBoard(*id);
      if (!board) return util::wrap("failed to get board", board.error());
      req.columns = keepCurrentColumns(std::move(req.columns), board->columns);
    }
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
