// One record shown whole: a title bar, labelled lines and an optional body
// under a rule, in a scrollable viewport.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/board.h"
#include "api/finance.h"
#include "api/task.h"
#include "tui/command.h"
#include "tui/list_view.h"
#include "tui/message.h"
#include "tui/viewport.h"
#include "util/result.h"

namespace tui {

struct KeyValue {
  std::string Key;    // the label, without the colon
  std::string Value;
  // Renders the value; without one the value is drawn in detailValueStyle.
  std::function<std::string(const std::string&)> Style;
};

class DetailModel {
 public:
  DetailModel() = default;
  DetailModel(std::string title, std::vector<KeyValue> pairs, std::string body);

  // A window size re-renders at that size; anything else scrolls the viewport.
  Cmd Update(const Msg& msg);
  // "Loading..." until the first sizing.
  std::string View() const;
  void SetSize(int width, int height);

  const std::string& title() const { return title_; }
  const std::vector<KeyValue>& pairs() const { return pairs_; }
  const std::string& body() const { return body_; }
  // The whole text before it is cut into the viewport's window.
  std::string renderContent() const;

 private:
  void setupViewport();

  std::string title_;
  std::vector<KeyValue> pairs_;
  std::string body_;
  Viewport viewport_;
  bool ready_ = false;
  int width_ = 0;
  int height_ = 0;
};

DetailModel NewDetailModel(std::string title, std::vector<KeyValue> pairs, std::string body);

DetailModel buildTaskDetail(const api::Task& task);
DetailModel buildBudgetDetail(const api::Budget& budget);
DetailModel buildExpenseDetail(const api::Expense& expense);
DetailModel buildAccountDetail(const api::Account& account);
DetailModel buildIncomeDetail(const api::Income& income);
DetailModel buildBoardDetail(const api::Board& board);

// A record fetched for its detail, or why it could not be.
struct taskDetailMsg {
  std::shared_ptr<const api::Task> task;
  std::optional<util::Error> err;
};
struct budgetDetailMsg {
  std::shared_ptr<const api::Budget> budget;
  std::optional<util::Error> err;
};
struct expenseDetailMsg {
  std::shared_ptr<const api::Expense> expense;
  std::optional<util::Error> err;
};
struct accountDetailMsg {
  std::shared_ptr<const api::Account> account;
  std::optional<util::Error> err;
};
struct incomeDetailMsg {
  std::shared_ptr<const api::Income> income;
  std::optional<util::Error> err;
};
struct boardDetailMsg {
  std::shared_ptr<const api::Board> board;
  std::optional<util::Error> err;
};

Cmd loadTaskDetail(ClientRef client, std::string id);
Cmd loadBudgetDetail(ClientRef client, std::string id);
Cmd loadExpenseDetail(ClientRef client, std::string id);
Cmd loadAccountDetail(ClientRef client, std::string id);
// The service has no single-income call: the list is searched for the
// income whose full identifier is `id`, else the first whose short one is
// ("income not found: %s").
Cmd loadIncomeDetail(ClientRef client, std::string id);
Cmd loadBoardDetail(ClientRef client, std::string id);

// The loader of a resource's kind.
Cmd loadDetail(ResourceType type, ClientRef client, std::string id);

}  // namespace tui
