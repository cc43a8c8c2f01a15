// The shape every get list shares: one record as a document or a one-row
// table; a list as the empty-list line, or one page of it as documents
// separated by "---" lines, or as a table with the paging footer.
#pragma once

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "cli/command.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/output_format.h"
#include "cmd/paging.h"
#include "text/utf8.h"
#include "util/result.h"

namespace cmd {

template <typename T>
struct ListView {
  std::string_view kind;       // plural, for the paging lines: "tasks"
  std::string_view emptyLine;  // "No tasks found."
  void (*table)(std::span<const T> items, std::ostream& out, bool toTerminal) = nullptr;
  // The apply document of one record; null for kinds without a document
  // form, which print their table whatever -o says.
  void (*document)(const T& item, std::ostream& out, bool toTerminal) = nullptr;
};

// Documents one after another, a "---" line between each two.
template <typename T>
void printDocuments(std::span<const T> items, void (*print)(const T&, std::ostream&, bool), term::Output out) {
  bool first = true;
  for (const T& item : items) {
    if (!first) out.stream << "---\n";
    first = false;
    print(item, out.stream, out.terminal);
  }
}

template <typename T>
void printOne(cli::Command& command, const T& item, const ListView<T>& view) {
  const auto [out, toTerminal] = outputOf(command);
  if (view.document && isApplyOutput(command)) {
    view.document(item, out, toTerminal);
    return;
  }
  view.table(std::span<const T>(&item, 1), out, toTerminal);
}

template <typename T>
void printList(cli::Command& command, const std::vector<T>& items, const ListView<T>& view) {
  const auto [out, toTerminal] = outputOf(command);
  std::ostream& messages = listMessageOutputOf(command).stream;
  if (items.empty()) {
    messages << view.emptyLine << '\n';
    return;
  }
  const PageFlags flags = pageFlags(command);
  const std::span<const T> page = paginateSlice(items, view.kind, flags, messages);
  if (page.empty()) return;
  if (view.document && isApplyOutput(command)) {
    printDocuments(page, view.document, {out, toTerminal});
    return;
  }
  view.table(page, out, toTerminal);
  printPaginationInfo(page.size(), items.size(), view.kind, flags, out);
}

// The records with at least one tag equal to `tag` ignoring case, in order.
template <typename T>
std::vector<T> keepTagged(const std::vector<T>& records, std::string_view tag) {
  std::vector<T> kept;
  for (const T& record : records) {
    if (std::ranges::any_of(record.tags, [&](const std::string& t) { return text::EqualFold(t, tag); })) {
      kept.push_back(record);
    }
  }
  return kept;
}

// The whole get command of a kind fetched by ID as typed (no prefix
// matching on this side) or listed in one request: one argument shows that
// record, none the list. Errors read "failed to get <singular>: ..." and
// "failed to list <kind>: ...".
template <typename T>
util::Status runGetRecords(cli::Command& command, const cli::Args& args, const ListView<T>& view,
                           std::string_view singular,
                           util::Result<T> (api::Client::*get)(std::string_view) const,
                           util::Result<std::vector<T>> (api::Client::*list)() const) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (args.size() == 1) {
    auto item = ((*client).*get)(args[0]);
    if (!item) return util::wrap("failed to get " + std::string(singular), item.error());
    printOne(command, *item, view);
    return {};
  }
  auto items = ((*client).*list)();
  if (!items) return util::wrap("failed to list " + std::string(view.kind), items.error());
  printList(command, *items, view);
  return {};
}

}  // namespace cmd
