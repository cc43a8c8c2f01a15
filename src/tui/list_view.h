// The six resource lists (tasks, budgets, expenses, accounts, incomes,
// boards): each loads its whole list with one service call, shows one row per
// record, narrows the rows with the filter and maps the selected row back to
// its record's full identifier.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "tui/command.h"
#include "tui/list_rows.h"
#include "tui/message.h"
#include "tui/resource_defs.h"
#include "tui/table.h"
#include "util/result.h"

namespace tui {

// The client of the current context. Commands capture it by value, so a
// request in flight keeps the client it started with across a context switch.
using ClientRef = std::shared_ptr<const api::Client>;

// A list as a load delivers it: the records in the service's order and the
// rows shown for them, formatted by the load itself in the background, so
// that the UI loop neither formats nor copies a list of 100,000 records. The
// message and the view that takes it share it.
template <typename R>
struct LoadedList {
  std::vector<R> records;
  std::shared_ptr<const FormattedRows> rows;
};
template <typename R>
using LoadedListRef = std::shared_ptr<const LoadedList<R>>;

// The records with their rows formatted: what a load does before it
// delivers its message.
template <typename R>
LoadedListRef<R> prepareList(std::vector<R> records);

// A list loaded; absent: an empty one.
struct tasksLoadedMsg {
  LoadedListRef<api::Task> tasks;
};
struct budgetsLoadedMsg {
  LoadedListRef<api::Budget> budgets;
};
struct expensesLoadedMsg {
  LoadedListRef<api::Expense> expenses;
};
struct accountsLoadedMsg {
  LoadedListRef<api::Account> accounts;
};
struct incomesLoadedMsg {
  LoadedListRef<api::Income> incomes;
};
struct boardsLoadedMsg {
  LoadedListRef<boardRow> boards;
};
// A list load that failed.
struct dataLoadedMsg {
  ResourceType Resource = ResourceType::Tasks;
  util::Error Err;
};

class ResourceView {
 public:
  virtual ~ResourceView() = default;

  // The identifier cell of the selected row (a short identifier); "" when no
  // row is selected.
  virtual std::string GetSelectedID() const = 0;
  // The first load: the same command as LoadData.
  virtual Cmd Init() const = 0;
  // Records loaded, whatever the filter shows.
  virtual int ItemCount() const = 0;
  // Fetches the whole list in the background; delivers the view's loaded
  // message, or dataLoadedMsg with the error.
  virtual Cmd LoadData() const = 0;
  virtual void SetSize(int width, int height) = 0;
  // Takes the view's own loaded message; anything else goes to the table.
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
  // Keeps the filter and rebuilds the rows: a row stays when one of its cells
  // contains the text, ignoring case.
  virtual void SetFilter(std::string_view text) = 0;
  // The full identifier of the selected row's record; "" without a selection.
  virtual std::string GetFullID() const = 0;

  virtual const Table& table() const = 0;
};

std::shared_ptr<ResourceView> NewTasksView(ClientRef client);
std::shared_ptr<ResourceView> NewBudgetsView(ClientRef client);
std::shared_ptr<ResourceView> NewExpensesView(ClientRef client);
std::shared_ptr<ResourceView> NewAccountsView(ClientRef client);
std::shared_ptr<ResourceView> NewIncomesView(ClientRef client);
std::shared_ptr<ResourceView> NewBoardsView(ClientRef client);

// The constructor of that resource's view.
std::shared_ptr<ResourceView> NewResourceView(ResourceType type, ClientRef client);

}  // namespace tui
