#include <fmt/format.h>

#include "apply/apply_kinds.h"
#include "apply/output_apply.h"
#include "util/short_forms.h"

namespace apply {

namespace {

bool sameMoney(const util::Result<api::Money>& written, const api::Money& held) {
  return written && written->amount == held.amount && written->currency == held.currency;
}

// A date as the document gives it against the record's: the text an
// export writes, or any time on that date in the offset it carries.
bool sameDate(const YamlValue* written, const api::Time& held) {
  if (written == nullptr || !written->isText()) return false;
  const std::string date = documentDate(held);
  if (written->text == date) return true;
  auto time = parseTime(written->text);
  return time && time->Date() == date;
}

// The document's plans against the budget's, item by item, as an export
// writes them.
bool samePlans(const YamlValue& written, const std::vector<api::BudgetPlan>& held) {
  if (!written.isList() || written.items.size() != held.size()) return false;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const YamlValue& item = written.items[i];
    const api::BudgetPlan& plan = held[i];
    if (!item.isMap() || !sameMoney(specMoney(item, "amount"), plan.amount) ||
        specString(item, "frequency").value_or("") != plan.frequency ||
        !sameDate(item.find("effective_from"), plan.effectiveFrom) ||
        specString(item, "reason").value_or("") != plan.reason)
      return false;
    const YamlValue* to = item.find("effective_to");
    if (plan.effectiveTo ? !sameDate(to, plan.effectiveTo) : to != nullptr) return false;
  }
  return true;
}

// An update changes the name only: each other key the document gives with
// a value the budget does not hold is named, so the edit is not taken for
// done.
void warnUnsentBudgetKeys(const ApplyContext& ctx, const YamlValue& spec, const api::Budget& budget) {
  constexpr std::string_view why = "an update changes a budget's name only";
  if (spec.find("amount") != nullptr && !sameMoney(specMoney(spec, "amount"), budget.initialAmount))
    warnNotSent(ctx, "amount",
                fmt::format("{}; the budget keeps {} {}", why, util::formatAmount(budget.initialAmount.amount),
                            ctx.warned(budget.initialAmount.currency)));
  if (const YamlValue* startsAt = spec.find("starts_at"); startsAt != nullptr && !sameDate(startsAt, budget.startsAt))
    warnNotSent(ctx, "starts_at", fmt::format("{}; the budget keeps {}", why, documentDate(budget.startsAt)));
  if (const YamlValue* plans = spec.find("plans"); plans != nullptr && !samePlans(*plans, budget.plans))
    warnNotSent(ctx, "plans", fmt::format("{}; the budget keeps its plans", why));
}

}  // namespace

util::Status applyBudget(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    // What the update cannot send is compared with the budget as it
    // stands, read first; without it nothing is sent.
    std::optional<api::Budget> budget;
    if (spec.find("amount") != nullptr || spec.find("starts_at") != nullptr || spec.find("plans") != nullptr) {
      auto read = client.GetBudget(r.metadata.id);
      if (!read) return util::wrap("failed to get budget", read.error());
      budget = std::move(*read);
    }
    // Only the name can change. A document without one sends nothing for
    // it, rather than an empty name that would blank the budget's.
    api::UpdateBudgetRequest req;
    if (auto name = specString(spec, "name"); name && !name->empty()) req.name = *name;
    auto updated = client.UpdateBudget(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update budget", updated.error());
    if (budget) warnUnsentBudgetKeys(ctx, spec, *budget);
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
  // Sent as written, for the service to judge; a value that is not text
  // would be dropped, so it is refused.
  if (const YamlValue* startsAt = spec.find("starts_at")) {
    if (!startsAt->isText())
      return util::fail(fmt::format("spec.starts_at must be a date (YYYY-MM-DD), not {}", describeValue(*startsAt)));
    req.startsAt = startsAt->text;
  }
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
