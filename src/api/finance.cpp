// Expenses, budgets, accounts and incomes: /expense, /budget, /account and
// /income. The money shapes differ per record and per direction; each codec
// below follows its record's own shape.
#include "api/finance.h"

#include "api/client_internal.h"

namespace api {
namespace {

// The list replies are objects holding the list under one key; any other
// key (a budget or account `count`) is not used.
struct ExpenseList {
  std::vector<Expense> expenses;
};
struct BudgetList {
  std::vector<Budget> budgets;
};
struct AccountList {
  std::vector<Account> accounts;
};
struct IncomeList {
  std::vector<Income> incomes;
};

// Each list codec reads only its one key and leaves any other key unread. The matching
// Client::List* method then moves the vector out of this wrapper, so callers get a bare list.
void decode(wire::Reader& r, ExpenseList& l) { r.field("expenses", l.expenses); }
void decode(wire::Reader& r, BudgetList& l) { r.field("budgets", l.budgets); }
void decode(wire::Reader& r, AccountList& l) { r.field("accounts", l.accounts); }
void decode(wire::Reader& r, IncomeList& l) { r.field("incomes", l.incomes); }

}  // namespace

// Reads a nested object with amount and currency. Budget initialAmount, BudgetPlan amount,
// OneTimeAdjustment amount and Account balance are all of this type.
void decode(wire::Reader& r, Money& m) {
  r.field("amount", m.amount);
  r.field("currency", m.currency);
}

// Writes money as a nested object. This is the shape CreateExpenseRequest and CreateIncomeRequest
// use for amount, CreateAccountRequest uses for balance, and the update requests use when their
// optional Money is set.
void encode(wire::Writer& w, const Money& m) {
  w.field("amount", m.amount);
  w.field("currency", m.currency);
}

// An expense comes back with amount as a bare number and currency as a sibling key. This differs
// from the Money object that CreateExpenseRequest and UpdateExpenseRequest send.
void decode(wire::Reader& r, Expense& e) {
  r.field("id", e.id);
  r.field("amount", e.amount);
  r.field("currency", e.currency);
  r.field("budgetId", e.budgetId);
  r.field("title", e.title);
  r.field("description", e.description);
  r.field("payByAccount", e.payByAccount);
  // occurredAt is read through wire::dateOrTimeField, while created_at and updated_at go through
  // plain r.field.
  wire::dateOrTimeField(r, "occurredAt", e.occurredAt);
  wire::objectField(r, "metadata", e.metadata);
  r.field("created_at", e.created_at);
  r.field("created_by", e.created_by);
  r.field("updated_at", e.updated_at);
  r.field("updated_by", e.updated_by);
}

// Same flat money shape as Expense: amount and currency sit side by side in the record.
void decode(wire::Reader& r, Income& i) {
  r.field("id", i.id);
  r.field("ownerId", i.ownerId);
  r.field("amount", i.amount);
  r.field("currency", i.currency);
  r.field("title", i.title);
  r.field("description", i.description);
  r.field("source", i.source);
  r.field("accountId", i.accountId);
  wire::dateOrTimeField(r, "occurredAt", i.occurredAt);
  r.field("tags", i.tags);
  wire::objectField(r, "metadata", i.metadata);
  r.field("created_at", i.created_at);
  r.field("created_by", i.created_by);
  r.field("updated_at", i.updated_at);
  r.field("updated_by", i.updated_by);
}

void decode(wire::Reader& r, BudgetPlan& p) {
  r.field("amount", p.amount);
  r.field("frequency", p.frequency);
  wire::dateOrTimeField(r, "effectiveFrom", p.effectiveFrom);
  wire::dateOrTimeField(r, "effectiveTo", p.effectiveTo);
  r.field("reason", p.reason);
}

// adjustmentDate is a plain string read with r.field, unlike createdAt, which is a Time.
void decode(wire::Reader& r, OneTimeAdjustment& a) {
  r.field("id", a.id);
  r.field("amount", a.amount);
  r.field("reason", a.reason);
  r.field("adjustmentDate", a.adjustmentDate);
  r.field("createdAt", a.createdAt);
}

void decode(wire::Reader& r, Budget& b) {
  r.field("id", b.id);
  r.field("ownerId", b.ownerId);
  r.field("name", b.name);
  r.field("initialAmount", b.initialAmount);
  wire::dateOrTimeField(r, "startsAt", b.startsAt);
  r.field("hidden", b.hidden);
  r.field("plans", b.plans);
  r.field("oneTimeAdjustments", b.oneTimeAdjustments);
  r.field("groupId", b.groupId);
  // The groupId string alone cannot tell a missing key from an empty value, so its presence is
  // recorded separately through the reader.
  b.hasGroupId = r.has("groupId");
  r.field("groupPermission", b.groupPermission);
  wire::objectField(r, "metadata", b.metadata);
  r.field("created_at", b.created_at);
  r.field("updated_at", b.updated_at);
}

void decode(wire::Reader& r, Account& a) {
  r.field("id", a.id);
  r.field("owner_id", a.owner_id);
  r.field("name", a.name);
  r.field("notes", a.notes);
  r.field("balance", a.balance);
  r.field("off_budget", a.off_budget);
  r.field("tags", a.tags);
  wire::objectField(r, "metadata", a.metadata);
  r.field("created_at", a.created_at);
  r.field("updated_at", a.updated_at);
}

// Empty budgetId, title, description, payByAccount and metadata are left out. hidden is written
// through w.field even when false, and occurredAt only when it is set.
void encode(wire::Writer& w, const CreateExpenseRequest& c) {
  w.field("amount", c.amount);
  w.omitEmpty("budgetId", c.budgetId);
  w.omitEmpty("title", c.title);
  w.omitEmpty("description", c.description);
  w.omitEmpty("payByAccount", c.payByAccount);
  w.field("hidden", c.hidden);
  w.optional("occurredAt", c.occurredAt);
  w.omitEmpty("metadata", c.metadata);
}

// Each member is written only when its optional is set, so a set empty string is sent. There are
// no hidden or metadata members, so this request cannot change them.
void encode(wire::Writer& w, const UpdateExpenseRequest& u) {
  w.optional("amount", u.amount);
  w.optional("budgetId", u.budgetId);
  w.optional("title", u.title);
  w.optional("description", u.description);
  w.optional("payByAccount", u.payByAccount);
  w.optional("occurredAt", u.occurredAt);
}

void encode(wire::Writer& w, const CreateIncomeRequest& c) {
  w.field("amount", c.amount);
  w.field("title", c.title);
  w.omitEmpty("description", c.description);
  w.omitEmpty("source", c.source);
  w.omitEmpty("accountId", c.accountId);
  w.optional("occurredAt", c.occurredAt);
  w.omitEmpty("tags", c.tags);
  w.omitEmpty("metadata", c.metadata);
}

// tags is optional, so a set empty vector travels and clears the tags. metadata goes through
// omitEmpty, so an empty JsonValue is dropped and this update cannot clear metadata.
void encode(wire::Writer& w, const UpdateIncomeRequest& u) {
  w.optional("amount", u.amount);
  w.optional("title", u.title);
  w.optional("description", u.description);
  w.optional("source", u.source);
  w.optional("accountId", u.accountId);
  w.optional("occurredAt", u.occurredAt);
  w.optional("tags", u.tags);
  w.omitEmpty("metadata", u.metadata);
}

// frequency is written even when empty. Only amount distinguishes unset, which becomes null, from
// set.
void encode(wire::Writer& w, const SimpleBudgetPlan& p) {
  w.nullWhenUnset("amount", p.amount);
  w.field("frequency", p.frequency);
}

// A budget is created with bare numbers: plan.amount and initialAmount are doubles, not Money. It
// is read back with Money objects in initialAmount and in each plan.
void encode(wire::Writer& w, const CreateBudgetRequest& c) {
  w.field("name", c.name);
  w.field("plan", c.plan);
  w.optional("hidden", c.hidden);
  w.optional("initialAmount", c.initialAmount);
  w.optional("startsAt", c.startsAt);
  w.omitEmpty("metadata", c.metadata);
}

// Only name and hidden can change through this request, and UpdateBudget sends it with PATCH.
void encode(wire::Writer& w, const UpdateBudgetRequest& u) {
  w.optional("name", u.name);
  w.optional("hidden", u.hidden);
}

void encode(wire::Writer& w, const CreateAccountRequest& c) {
  w.field("name", c.name);
  w.omitEmpty("notes", c.notes);
  w.field("balance", c.balance);
  w.field("off_budget", c.off_budget);
  w.omitEmpty("metadata", c.metadata);
}

// balance is written as a Money object only when set. An unset off_budget is left out rather than
// sent as false.
void encode(wire::Writer& w, const UpdateAccountRequest& u) {
  w.omitEmpty("name", u.name);
  w.omitEmpty("notes", u.notes);
  w.optional("balance", u.balance);
  w.optional("off_budget", u.off_budget);
}

// On a failed call the error is passed on unchanged. On success the vector is moved out of the
// wrapper instead of copied.
util::Result<std::vector<Expense>> Client::ListExpenses() const {
  auto list = call<ExpenseList>("GET", "/expense");
  if (!list) return std::unexpected(list.error());
  return std::move(list->expenses);
}

// The id is placed into the "{}" of the path by requestPath. The reply is decoded straight into an
// Expense.
util::Result<Expense> Client::GetExpense(std::string_view id) const {
  return call<Expense>("GET", requestPath("/expense/{}", id));
}

// The body is the CreateExpenseRequest encoded above, and the reply is the created Expense in its
// read shape.
util::Result<Expense> Client::CreateExpense(const CreateExpenseRequest& req) const {
  return call<Expense>("POST", "/expense", req);
}

// Sent with PUT, yet the body carries only the set fields of UpdateExpenseRequest.
util::Result<Expense> Client::UpdateExpense(std::string_view id, const UpdateExpenseRequest& req) const {
  return call<Expense>("PUT", requestPath("/expense/{}", id), req);
}

util::Result<std::vector<Budget>> Client::ListBudgets() const {
  auto list = call<BudgetList>("GET", "/budget");
  if (!list) return std::unexpected(list.error());
  return std::move(list->budgets);
}

util::Result<Budget> Client::GetBudget(std::string_view id) const {
  return call<Budget>("GET", requestPath("/budget/{}", id));
}

util::Result<Budget> Client::CreateBudget(const CreateBudgetRequest& req) const {
  return call<Budget>("POST", "/budget", req);
}

util::Result<Budget> Client::UpdateBudget(std::string_view id, const UpdateBudgetRequest& req) const {
  // PATCH here, while the expense, account and income updates use PUT.
  return call<Budget>("PATCH", requestPath("/budget/{}", id), req);
}

util::Result<std::vector<Account>> Client::ListAccounts() const {
  auto list = call<AccountList>("GET", "/account");
  if (!list) return std::unexpected(list.error());
  return std::move(list->accounts);
}

util::Result<Account> Client::GetAccount(std::string_view id) const {
  return call<Account>("GET", requestPath("/account/{}", id));
}

util::Result<Account> Client::CreateAccount(const CreateAccountRequest& req) const {
  return call<Account>("POST", "/account", req);
}

util::Result<Account> Client::UpdateAccount(std::string_view id, const UpdateAccountRequest& req) const {
  // The body leaves out empty name and notes, so these two can be changed here but not emptied.
  return call<Account>("PUT", requestPath("/account/{}", id), req);
}

util::Result<std::vector<Income>> Client::ListIncomes() const {
  auto list = call<IncomeList>("GET", "/income");
  if (!list) return std::unexpected(list.error());
  return std::move(list->incomes);
}

util::Result<Income> Client::GetIncome(std::string_view id) const {
  return call<Income>("GET", requestPath("/income/{}", id));
}

util::Result<Income> Client::CreateIncome(const CreateIncomeRequest& req) const {
  return call<Income>("POST", "/income", req);
}

util::Result<Income> Client::UpdateIncome(std::string_view id, const UpdateIncomeRequest& req) const {
  // Sent with PUT, and the body carries only the set fields. metadata is the one exception: it is
  // sent whenever it is not empty.
  return call<Income>("PUT", requestPath("/income/{}", id), req);
}

}  // namespace api
