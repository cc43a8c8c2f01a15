// The appliers of the YAML kinds, one file each. Every applier takes the
// client, the whole document and whether it updates (metadata.id is set),
// sends its create or update, prints one result line and returns an error
// value. Updates carry only what the document supplies.
#pragma once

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

// A Board's columns: the mappings of a list, each with its name and query;
// other items and other keys are not read.
std::vector<api::BoardColumn> parseColumns(const YamlValue& value);
// The columns of a Board update against the board's current ones: each
// column whose name one of them has (each matched once, in list order)
// takes that column's id and actions; the orders rise in the list's order.
std::vector<api::BoardColumn> keepCurrentColumns(std::vector<api::BoardColumn> columns,
                                                const std::vector<api::BoardColumn>& current);

// A scheduled job's payload: the keys of `jobType` only; anything but a
// mapping gives an empty payload.
api::JobPayload buildJobPayload(const YamlValue& value, std::string_view jobType);

// The required text of a create: non-empty, else "spec.<key> is required for
// <kind>".
util::Result<std::string> requiredText(const YamlValue& spec, std::string_view key, std::string_view kind);

// "<Kind> created: <label> (<short ID>)" or "... updated: ...".
void printApplied(const ApplyContext& ctx, std::string_view kind, bool update, std::string_view label,
                  std::string_view id);

}  // namespace apply
