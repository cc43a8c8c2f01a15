#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "apply/apply_kinds.h"
#include "apply/output_apply.h"
#include "util/quote.h"
#include "util/short_forms.h"
#include "resolve/resolve.h"
#include "text/strings.h"

namespace apply {

namespace {

// An action key's value: a scalar's text (null is empty), else an error
// naming where it stands.
util::Status readActionText(const YamlValue& action, std::string_view key, const std::string& where,
                            std::string& field) {
  const YamlValue* v = action.find(key);
  if (v == nullptr || v->isNull()) return {};
  if (!v->isScalar()) return util::fail(fmt::format("{}.{} must be text, not {}", where, key, describeValue(*v)));
  field = v->text;
  return {};
}

util::Result<std::vector<api::ColumnAction>> parseActions(const YamlValue& value, const std::string& where) {
  if (!value.isList()) return util::fail(fmt::format("{} must be a list, not {}", where, describeValue(value)));
  std::vector<api::ColumnAction> actions;
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    const YamlValue& item = value.items[i];
    const std::string at = fmt::format("{}[{}]", where, i);
    if (!item.isMap()) return util::fail(fmt::format("{} must be a mapping, not {}", at, describeValue(item)));
    api::ColumnAction action;
    for (auto [key, field] : {std::pair{"trigger", &action.trigger}, std::pair{"operation", &action.operation},
                              std::pair{"field", &action.field}, std::pair{"value", &action.value},
                              std::pair{"source", &action.source}})
      if (auto read = readActionText(item, key, at, *field); !read) return std::unexpected(read.error());
    actions.push_back(std::move(action));
  }
  return actions;
}

bool sameRule(const api::ColumnAction& a, const api::ColumnAction& b) {
  return a.trigger == b.trigger && a.operation == b.operation && a.field == b.field && a.value == b.value;
}

}  // namespace

util::Result<DocumentColumns> parseColumns(const YamlValue& value) {
  DocumentColumns read;
  std::vector<DocumentColumn>& columns = read.columns;
  // No value is no columns; anything else that is not a list is skipped as
  // a whole, and said.
  if (value.isNull()) return read;
  if (!value.isList()) {
    read.unread.push_back({"columns", "the columns are a list of mappings, not " + describeValue(value)});
    return read;
  }
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    const YamlValue& item = value.items[i];
    if (!item.isMap()) {
      read.unread.push_back({fmt::format("columns[{}]", i),
                             "a column is a mapping with a name and a query, not " + describeValue(item)});
      continue;
    }
    DocumentColumn column;
    column.column.name = specString(item, "name").value_or("");
    column.column.query = specString(item, "query").value_or("");
    if (const YamlValue* actions = item.find("actions"); actions != nullptr && !actions->isNull()) {
      auto read = parseActions(*actions, fmt::format("spec.columns[{}].actions", i));
      if (!read) return std::unexpected(read.error());
      column.column.actions = std::move(*read);
      column.givesActions = true;
    }
    columns.push_back(std::move(column));
  }
  return read;
}

std::vector<api::BoardColumn> keepCurrentColumns(std::vector<DocumentColumn> columns,
                                                const std::vector<api::BoardColumn>& current) {
  // Matched in the order the board shows its columns, the order an export
  // lists them in: two columns of one name each find their own.
  const std::vector<api::BoardColumn> board = columnsInOrder(current);
  std::vector<bool> taken(board.size(), false);
  std::vector<std::optional<std::size_t>> match(columns.size());
  // A name and a query together tell a column best; a renamed query still
  // keeps its column by the name.
  for (const bool byQuery : {true, false}) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (match[i]) continue;
      const api::BoardColumn& column = columns[i].column;
      for (std::size_t j = 0; j < board.size(); ++j) {
        if (taken[j] || board[j].name != column.name || (byQuery && board[j].query != column.query)) continue;
        taken[j] = true;
        match[i] = j;
        break;
      }
    }
  }

  std::vector<api::BoardColumn> sent;
  std::optional<std::int64_t> previous;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    api::BoardColumn column = std::move(columns[i].column);
    std::optional<std::int64_t> kept;
    if (match[i]) {
      const api::BoardColumn& own = board[*match[i]];
      column.id = own.id;
      kept = own.order;
      if (!columns[i].givesActions) column.actions = own.actions;
      // A document written before sources were written carries none.
      for (auto& action : column.actions) {
        if (!action.source.empty()) continue;
        for (const auto& ownAction : own.actions)
          if (sameRule(action, ownAction)) {
            action.source = ownAction.source;
            break;
          }
      }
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
    sent.push_back(std::move(column));
  }
  return sent;
}

void warnNotSent(const ApplyContext& ctx, std::string_view key, std::string_view why) {
  if (ctx.err != nullptr) fmt::print(*ctx.err, "Warning: spec.{} is not sent: {}\n", key, why);
}

util::Status applyBoard(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  std::vector<DocumentColumn> columns;
  std::vector<Unsent> unread;
  const YamlValue* columnsValue = spec.find("columns");
  if (columnsValue != nullptr) {
    auto read = parseColumns(*columnsValue);
    if (!read) return std::unexpected(read.error());
    columns = std::move(read->columns);
    unread = std::move(read->unread);
  }
  // Said once the request has gone: what was skipped is not on the service.
  const auto warnUnread = [&] {
    for (const Unsent& skipped : unread) warnNotSent(ctx, skipped.key, ctx.warned(skipped.why));
  };
  if (update) {
    auto id = resolve::BoardByName(client, r.metadata.id);
    if (!id) return std::unexpected(id.error());
    api::UpdateBoardRequest req;
    req.name = specString(spec, "name");
    // Column ids come from the board as it stands, and a type the update
    // cannot change is told apart from the board's own: the board is read
    // first, or nothing is sent.
    const YamlValue* boardType = spec.find("board_type");
    std::optional<api::Board> board;
    if (!columns.empty() || boardType != nullptr) {
      auto read = client.GetBoard(*id);
      if (!read) return util::wrap("failed to get board", read.error());
      board = std::move(*read);
    }
    if (!columns.empty()) req.columns = keepCurrentColumns(std::move(columns), board->columns);
    req.default_tags = specList(spec, "default_tags");
    auto updated = client.UpdateBoard(*id, req);
    if (!updated) return util::wrap("failed to update board", updated.error());
    warnUnread();
    // An update without columns leaves the board's as they are, so a list
    // written empty does not clear them.
    if (columnsValue != nullptr && (columnsValue->isNull() || (columnsValue->isList() && columnsValue->items.empty())))
      warnNotSent(ctx, "columns", "an update cannot remove every column; the board keeps its columns");
    if (boardType != nullptr && !(boardType->isText() && boardType->text == board->board_type))
      warnNotSent(ctx, "board_type",
                  fmt::format("an update cannot change a board's type; the board stays {}",
                              ctx.warned(util::quote(board->board_type))));
    printApplied(ctx, "Board", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Board");
  if (!name) return std::unexpected(name.error());
  api::CreateBoardRequest req;
  req.name = *name;
  req.board_type = specString(spec, "board_type").value_or("private");
  for (auto& column : columns) req.columns.push_back(std::move(column.column));
  auto created = client.CreateBoard(req);
  if (!created) return util::wrap("failed to create board", created.error());
  warnUnread();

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
