// Personal finance records: expenses, incomes, budgets and accounts.
//
// Money does not travel the same way everywhere: expenses and incomes are read
// with a bare `amount` and a sibling `currency`, but created and updated with
// `amount` as a Money object; accounts and budgets are read with Money
// objects; a budget is created with bare numbers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/json_value.h"
#include "api/time.h"

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

struct Money {
  double amount = 0;
  std::string currency;  // such as "USD"; no default is supplied
};

struct Expense {
  std::string id;
  double amount = 0;
  std::string currency;
  std::string budgetId;
  std::string title;
  std::string description;
  std::string payByAccount;  // ID of the account that paid
  Time occurredAt;
  JsonValue metadata;
  Time created_at;
  std::string created_by;
  Time updated_at;
  std::string updated_by;
};

struct Income {
  std::string id;
  std::string ownerId;
  double amount = 0;
  std::string currency;
  std::string title;
  std::string description;
  std::string source;  // free text naming where the income came from
  std::string accountId;
  Time occurredAt;
  std::vector<std::string> tags;
  JsonValue metadata;
  Time created_at;
  std::string created_by;
  Time updated_at;
  std::string updated_by;
};

// A recurring amount with its validity window; an unset effectiveTo is
// open-ended.
struct BudgetPlan {
  Money amount;
  std::string frequency;  // such as "monthly"
  Time effectiveFrom;
  Time effectiveTo;
  std::string reason;
};

struct OneTimeAdjustment {
  std::string id;
  Money amount;
  std::string reason;
  std::string adjustmentDate;  // kept as the service sent it
  Time createdAt;
};

struct Budget {
  std::string id;
  std::string ownerId;
  std::string name;
  Money initialAmount;
  Time startsAt;
  bool hidden = false;
  std::vector<BudgetPlan> plans;
  std::vector<OneTimeAdjustment> oneTimeAdjustments;
  std::string groupId;
  bool hasGroupId = false;  // carried in the reply (not null), an empty one included
  std::string groupPermission;
  JsonValue metadata;
  Time created_at;
  Time updated_at;
};

struct Account {
  std::string id;
  std::string owner_id;
  std::string name;
  std::string notes;
  Money balance;
  bool off_budget = false;
  std::vector<std::string> tags;
  JsonValue metadata;
  Time created_at;
  Time updated_at;
};

struct CreateExpenseRequest {
  Money amount;
  std::string budgetId;
  std::string title;
  std::string description;
  std::string payByAccount;
  bool hidden = false;
  std::optional<Time> occurredAt;
  JsonValue metadata;
};

// Only the fields that are set travel; a set empty text is written.
struct UpdateExpenseRequest {
  std::optional<Money> amount;
  std::optional<std::string> budgetId;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> payByAccount;
  std::optional<Time> occurredAt;
};

struct CreateIncomeRequest {
  Money amount;
  std::string title;
  std::string description;
  std::string source;
  std::string accountId;
  std::optional<Time> occurredAt;
  std::vector<std::string> tags;
  JsonValue metadata;
};

// Only the fields that are set travel; set empty tags clear the tags.
struct UpdateIncomeRequest {
  std::optional<Money> amount;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> source;
  std::optional<std::string> accountId;
  std::optional<Time> occurredAt;
  std::optional<std::vector<std::string>> tags;
  JsonValue metadata;
};

// An unset amount travels as null rather than being left out.
struct SimpleBudgetPlan {
  std::optional<double> amount;
  std::string frequency;
};

struct CreateBudgetRequest {
  std::string name;
  SimpleBudgetPlan plan;
  std::optional<bool> hidden;
  std::optional<double> initialAmount;
  std::optional<std::string> startsAt;  // an RFC 3339 text, sent unchanged
  JsonValue metadata;
};

// An unset name is left out; a set one is sent, also when empty.
struct UpdateBudgetRequest {
  std::optional<std::string> name;
  std::optional<bool> hidden;
};

struct CreateAccountRequest {
  std::string name;
  std::string notes;
  Money balance;
  bool off_budget = false;
  JsonValue metadata;
};

// Empty name and notes are left out, so an update cannot empty them.
struct UpdateAccountRequest {
  std::string name;
  std::string notes;
  std::optional<Money> balance;
  std::optional<bool> off_budget;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, Money& m);
void encode(wire::Writer& w, const Money& m);
void decode(wire::Reader& r, Expense& e);
void decode(wire::Reader& r, Income& i);
void decode(wire::Reader& r, BudgetPlan& p);
void decode(wire::Reader& r, OneTimeAdjustment& a);
void decode(wire::Reader& r, Budget& b);
void decode(wire::Reader& r, Account& a);
void encode(wire::Writer& w, const CreateExpenseRequest& c);
void encode(wire::Writer& w, const UpdateExpenseRequest& u);
void encode(wire::Writer& w, const CreateIncomeRequest& c);
void encode(wire::Writer& w, const UpdateIncomeRequest& u);
void encode(wire::Writer& w, const SimpleBudgetPlan& p);
void encode(wire::Writer& w, const CreateBudgetRequest& c);
void encode(wire::Writer& w, const UpdateBudgetRequest& u);
void encode(wire::Writer& w, const CreateAccountRequest& c);
void encode(wire::Writer& w, const UpdateAccountRequest& u);

}  // namespace api
