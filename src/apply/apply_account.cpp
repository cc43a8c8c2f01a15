/*
 * Applies one Account resource from a YAML document. An update sends the spec's fields to the
 * account named by the metadata id, and a create first needs a name and a readable balance. Either
 * path prints the result through printApplied, and a client failure comes back wrapped with what
 * was tried.
 */
#include "apply/apply_kinds.h"

namespace apply {

util::Status applyAccount(const api::Client& client, const yamlResource& r, bool update, const ApplyContext& ctx) {
  const YamlValue& spec = r.spec;
  if (update) {
    api::UpdateAccountRequest req;
    // A missing name or notes key is sent as empty text.
    req.name = specString(spec, "name").value_or("");
    req.notes = specString(spec, "notes").value_or("");
    // A balance that cannot be read ends the update before any request goes out.
    if (auto set = setMoneyIfPresent(spec, "balance", req.balance); !set) return set;
    // off_budget is set only when the key is written, else the request's default stands.
    if (const YamlValue* offBudget = spec.find("off_budget")) req.off_budget = toBool(*offBudget);
    auto updated = client.UpdateAccount(r.metadata.id, req);
    if (!updated) return util::wrap("failed to update account", updated.error());
    printApplied(ctx, "Account", true, updated->name, updated->id);
    return {};
  }

  auto name = requiredText(spec, "name", "Account");
  if (!name) return std::unexpected(name.error());
  auto balance = specMoney(spec, "balance");
  if (!balance) return std::unexpected(balance.error());
  api::CreateAccountRequest req;
  req.name = *name;
  req.notes = specString(spec, "notes").value_or("");
  req.balance = *balance;
  if (const YamlValue* offBudget = spec.find("off_budget")) req.off_budget = toBool(*offBudget);
  auto created = client.CreateAccount(req);
  if (!created) return util::wrap("failed to create account", created.error());
  printApplied(ctx, "Account", false, created->name, created->id);
  return {};
}

}  // namespace apply
