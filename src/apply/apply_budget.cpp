#include <fmt/format.h>

#include "apply/apply_kinds.h"

namespace apply {

util::Status applyBudget(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    // Only the name can change. A document without one sends nothing for
    // it, rather than an empty name that would blank the budget's.
    api::UpdateBudgetRequest req;
    if (auto name = specString(spec, "name"); name && !name->empty()) req.name = *name;
    auto updated = client.UpdateBudget(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update budget", updated.error());
    printApplied(ctx, "Budget", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Budget");
  if (!name) return std::unexpected(name.error());
  auto money = specMoney(spec, "amount");
  if (!money) return std::unexpected(money.error());

  api::CreateBudgetRequest req;
  req.name = *name;
  req.initialAmount = money->amount;
  req.plan = {money->amount, "monthly"};
  req.startsAt = specString(spec, "starts_at");
  // One plan is created: the first item of `plans`, when there is one.
  if (const YamlValue* plans = spec.find("plans"); plans != nullptr && plans->isList() && !plans->items.empty() &&
                                                  plans->items.front().isMap()) {
    const YamlValue& first = plans->items.front();
    auto planMoney = specMoney(first, "amount", "spec.plans[0]");
    if (!planMoney) return std::unexpected(planMoney.error());
    req.plan.amount = planMoney->amount;
    if (auto frequency = specString(first, "frequency")) req.plan.frequency = *frequency;
  }
  auto created = client.CreateBudget(req);
  if (!created) return util::wrap("failed to create budget", created.error());
  printApplied(ctx, "Budget", false, created->name, created->id);
  return {};
}

}  // namespace apply
