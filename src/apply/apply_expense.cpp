/*
 * Creates or updates an expense from a YAML document's spec. The occurred_at time is read before
 * the branch and goes into both requests. An update forwards each optional field as the document
 * gives it. A create needs a non-zero amount, fills absent text fields with empty strings and puts
 * the document's tags into the request metadata.
 */
#include <nlohmann/json.hpp>

#include "apply/apply_kinds.h"

namespace apply {

util::Status applyExpense(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  // A time that cannot be read fails the document: sent without it, the
  // record would keep its old time and the document pass for applied.
  const auto occurredAt = specTime(spec, "occurred_at");
  if (!occurredAt) return std::unexpected(occurredAt.error());

  if (update) {
    api::UpdateExpenseRequest req;
    // A failing status from the amount read is returned as it is, before any request is sent.
    if (auto set = setMoneyIfPresent(spec, "amount", req.amount); !set) return set;
    // Each field stays the optional the spec read gives, so a key the document leaves out is left
    // unset in the request.
    req.title = specString(spec, "title");
    req.description = specString(spec, "description");
    req.budgetId = specString(spec, "budget_id");
    req.payByAccount = specString(spec, "account_id");
    req.occurredAt = *occurredAt;
    auto updated = client.UpdateExpense(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update expense", updated.error());
    printApplied(ctx, "Expense", true, updated->title, updated->id);
    return {};
  }

  auto money = specMoney(spec, "amount");
  if (!money) return std::unexpected(money.error());
  // A zero amount is refused on create with the same message as a missing one; the update path
  // never checks it.
  if (money->amount == 0) return util::fail("spec.amount is required for Expense");
  api::CreateExpenseRequest req;
  req.amount = *money;
  req.title = specString(spec, "title").value_or("");
  req.description = specString(spec, "description").value_or("");
  req.budgetId = specString(spec, "budget_id").value_or("");
  req.payByAccount = specString(spec, "account_id").value_or("");
  req.occurredAt = *occurredAt;
  // Tags go under "tags" in a fresh metadata object, only when the document gives them; the update
  // request carries none.
  if (r.metadata.tags) {
    req.metadata = api::JsonValue::object();
    req.metadata.raw()["tags"] = *r.metadata.tags;
  }
  auto created = client.CreateExpense(req);
  if (!created) return util::wrap("failed to create expense", created.error());
  printApplied(ctx, "Expense", false, created->title, created->id);
  return {};
}

}  // namespace apply
