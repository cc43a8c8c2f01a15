#include "apply/apply_kinds.h"

namespace apply {

util::Status applyIncome(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  // A time that cannot be read fails the document: sent without it, the
  // record would keep its old time and the document pass for applied.
  const auto occurredAt = specTime(spec, "occurred_at");
  if (!occurredAt) return std::unexpected(occurredAt.error());

  if (update) {
    api::UpdateIncomeRequest req;
    if (auto set = setMoneyIfPresent(spec, "amount", req.amount); !set) return set;
    req.title = specString(spec, "title");
    req.description = specString(spec, "description");
    req.source = specString(spec, "source");
    req.accountId = specString(spec, "account_id");
    req.occurredAt = *occurredAt;
    // An empty list is sent: that is how a document clears the tags.
    req.tags = r.metadata.tags;
    auto updated = client.UpdateIncome(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update income", updated.error());
    printApplied(ctx, "Income", true, updated->title, updated->id);
    return {};
  }

  auto title = requiredText(spec, "title", "Income");
  if (!title) return std::unexpected(title.error());
  auto money = specMoney(spec, "amount");
  if (!money) return std::unexpected(money.error());
  api::CreateIncomeRequest req;
  req.amount = *money;
  req.title = *title;
  req.description = specString(spec, "description").value_or("");
  req.source = specString(spec, "source").value_or("");
  req.accountId = specString(spec, "account_id").value_or("");
  req.occurredAt = *occurredAt;
  req.tags = r.metadata.tags.value_or(std::vector<std::string>{});
  auto created = client.CreateIncome(req);
  if (!created) return util::wrap("failed to create income", created.error());
  printApplied(ctx, "Income", false, created->title, created->id);
  return {};
}

}  // namespace apply
