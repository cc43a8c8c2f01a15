// The appliers of the YAML kinds, one file each. Every applier takes the
// client, the whole document and whether it updates (metadata.id is set),
// sends its create or update, prints one result line and returns an error
// value. Updates carry only what the document supplies.
#pragma once

#include <string>
#include <vector>

#include "api/board.h"
#include "api/client.h"
#include "apply/apply_yaml.h"
#include "util/result.h"

namespace apply {

util::Status applyBoard(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyBudget(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyAccount(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyExpense(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyIncome(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyProject(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyAgentYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applySkillYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyPromptYAML(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);
util::Status applyScheduledJobYAML(const api::Client& client, const yamlResource& r, bool update,
                                   const ApplyContext& ctx);
// Always starts a new session; the update flag is ignored.
util::Status applyWorkspace(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx);

// A Board column as the document gives it.
struct DocumentColumn {
  api::BoardColumn column;
  // Whether the document gives the column's actions (an `actions` list, an
  // empty one included); without them an update keeps the board's own.
  bool givesActions = false;
};

// A part of a document that is not sent, with where it stands under
// `spec` ("columns[0]") and why.
struct Unsent {
  std::string key;
  std::string why;
};

// What a Board's `columns` gives.
struct DocumentColumns {
  std::vector<DocumentColumn> columns;
  // Each item that is not a mapping, or the whole value when it is not a
  // list: skipped, and said.
  std::vector<Unsent> unread;
};

// A Board's columns: the mappings of a list, each with its name, query and
// actions (trigger, operation, field, value, source); other items and other
// keys are not read. Actions that are not a list of mappings, and action
// values that are not scalars, are errors naming where they stand.
util::Result<DocumentColumns> parseColumns(const YamlValue& value);
// The columns of a Board update against the board's current ones, taken in
// the order the board shows them. Each column takes the id of the first
// current column whose name and query both match, else of the first whose
// name matches, each current column matched once. A matched column without
// actions of its own takes that column's; an action the document gives
// without a source takes the source of an equal action there. The orders
// rise in the list's order.
std::vector<api::BoardColumn> keepCurrentColumns(std::vector<DocumentColumn> columns,
                                                const std::vector<api::BoardColumn>& current);

// "Warning: spec.<key> is not sent: <why>" on the warning stream, for a key
// whose value differs from what the record holds and that the update
// cannot carry.
void warnNotSent(const ApplyContext& ctx, std::string_view key, std::string_view why);

// A scheduled job's payload as a document gives it.
struct DocumentPayload {
  // The keys `jobType` reads.
  api::JobPayload payload;
  // The others, as "spec.payload.<key>": a type qv does not read the
  // payload of reads none.
  std::vector<std::string> unread;
};

// A scheduled job's payload read as a job of `jobType` reads it: a text key
// takes text or a number as written, `tags` a list of them, and
// `retention_days` a number. A value of another type, or a payload that is
// not a mapping, is an error naming where it stands; null reads as empty.
util::Result<DocumentPayload> buildJobPayload(const YamlValue& value, std::string_view jobType);

// The required text of a create: non-empty, else "spec.<key> is required for
// <kind>".
util::Result<std::string> requiredText(const YamlValue& spec, std::string_view key, std::string_view kind);

// "<Kind> created: <label> (<short ID>)" or "... updated: ...".
void printApplied(const ApplyContext& ctx, std::string_view kind, bool update, std::string_view label,
                  std::string_view id);

}  // namespace apply
