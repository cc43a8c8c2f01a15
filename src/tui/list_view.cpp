/*
 * Builds the six resource list views from one template, RecordListView, which Traits specialises
 * per record type. A load calls Traits::load inside a command, formats and folds the rows there
 * through prepareList, and delivers the view's loaded message. Update then takes in the shared
 * list, makes a fresh RowFilter over its rows and rebuilds the table. SetFilter stores the text
 * and rebuilds the rows from the indices the filter keeps. GetFullID maps the table cursor back to
 * its record's full identifier.
 */
#include "tui/list_view.h"

#include <utility>

#include "tui/table_styles.h"

namespace tui {
namespace {

// What differs between the six views: the record, its call, its loaded
// message, its row and where its identifier sits.
template <typename R>
struct Traits;

// Each specialisation names the loaded message, the ResourceType used for the layout and for
// dataLoadedMsg, the client call, the message field that holds the list, the row builder and the
// identifier field read by GetFullID.
template <>
struct Traits<api::Task> {
  using Loaded = tasksLoadedMsg;
  static constexpr ResourceType type = ResourceType::Tasks;
  static auto load(const api::Client& c) { return c.ListTasks(); }
  static const LoadedListRef<api::Task>& list(const Loaded& m) { return m.tasks; }
  static ListRow row(const api::Task& r) { return taskRow(r); }
  static const std::string& id(const api::Task& r) { return r.id; }
};

template <>
struct Traits<api::Budget> {
  using Loaded = budgetsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Budgets;
  static auto load(const api::Client& c) { return c.ListBudgets(); }
  static const LoadedListRef<api::Budget>& list(const Loaded& m) { return m.budgets; }
  static ListRow row(const api::Budget& r) { return budgetRow(r); }
  static const std::string& id(const api::Budget& r) { return r.id; }
};

template <>
struct Traits<api::Expense> {
  using Loaded = expensesLoadedMsg;
  static constexpr ResourceType type = ResourceType::Expenses;
  static auto load(const api::Client& c) { return c.ListExpenses(); }
  static const LoadedListRef<api::Expense>& list(const Loaded& m) { return m.expenses; }
  static ListRow row(const api::Expense& r) { return expenseRow(r); }
  static const std::string& id(const api::Expense& r) { return r.id; }
};

template <>
struct Traits<api::Account> {
  using Loaded = accountsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Accounts;
  static auto load(const api::Client& c) { return c.ListAccounts(); }
  static const LoadedListRef<api::Account>& list(const Loaded& m) { return m.accounts; }
  static ListRow row(const api::Account& r) { return accountRow(r); }
  static const std::string& id(const api::Account& r) { return r.id; }
};

template <>
struct Traits<api::Income> {
  using Loaded = incomesLoadedMsg;
  static constexpr ResourceType type = ResourceType::Incomes;
  static auto load(const api::Client& c) { return c.ListIncomes(); }
  static const LoadedListRef<api::Income>& list(const Loaded& m) { return m.incomes; }
  static ListRow row(const api::Income& r) { return incomeRow(r); }
  static const std::string& id(const api::Income& r) { return r.id; }
};

template <>
struct Traits<boardRow> {
  using Loaded = boardsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Boards;
  // The boards response becomes owned rows followed by shared ones; an error passes on unchanged.
  static util::Result<std::vector<boardRow>> load(const api::Client& c) {
    auto list = c.ListBoards();
    if (!list) return std::unexpected(list.error());
    return boardRowsFrom(*list);
  }
  static const LoadedListRef<boardRow>& list(const Loaded& m) { return m.boards; }
  static ListRow row(const boardRow& r) { return boardRowCells(r); }
  // The board's own identifier, not the owner type that fills the row's first cell.
  static const std::string& id(const boardRow& r) { return r.board.id; }
};

}  // namespace

template <typename R>
LoadedListRef<R> prepareList(std::vector<R> records) {
  auto list = std::make_shared<LoadedList<R>>();
  // The rows are formatted from the records before the records are moved into the list; reversing
  // these two steps would format a moved-from vector.
  list->rows = std::make_shared<const FormattedRows>(records, Traits<R>::row);
  list->records = std::move(records);
  return list;
}

// prepareList is defined only in this file, so these explicit instantiations are the six versions
// that other files can link to.
template LoadedListRef<api::Task> prepareList(std::vector<api::Task>);
template LoadedListRef<api::Budget> prepareList(std::vector<api::Budget>);
template LoadedListRef<api::Expense> prepareList(std::vector<api::Expense>);
template LoadedListRef<api::Account> prepareList(std::vector<api::Account>);
template LoadedListRef<api::Income> prepareList(std::vector<api::Income>);
template LoadedListRef<boardRow> prepareList(std::vector<boardRow>);

namespace {

template <typename R>
class RecordListView final : public ResourceView {
  using T = Traits<R>;

 public:
  // The columns start at the layout's initial widths until the first SetSize.
  explicit RecordListView(ClientRef client) : client_(std::move(client)), columns_(layoutFor(T::type).columns) {
    applyColumns();
    table_.Focus();
    table_.SetStyles(defaultTableStyles());
    table_.SetKeyMap(safeTableKeyMap());
  }

  std::string GetSelectedID() const override {
    const Row* row = table_.SelectedRow();
    // A board row's first cell is its owner type, so its identifier sits in cell 1. A row too
    // short to hold that cell yields "".
    const std::size_t cell = T::type == ResourceType::Boards ? 1 : 0;
    return row != nullptr && row->size() > cell ? (*row)[cell] : "";
  }

  Cmd Init() const override { return LoadData(); }
  // Counts every loaded record, not just the rows the filter leaves.
  int ItemCount() const override { return static_cast<int>(list_->records.size()); }

  Cmd LoadData() const override {
    // The client is captured by value, so the command keeps using it even if the view's client_
    // changes later.
    return Func([client = client_]() -> Msg {
      auto list = T::load(*client);
      if (!list) return dataLoadedMsg{T::type, list.error()};
      // prepareList runs inside the command, so the rows are already formatted when the message
      // reaches Update.
      return typename T::Loaded{prepareList(std::move(*list))};
    });
  }

  void SetSize(int width, int height) override {
    width_ = width;
    height_ = height;
    table_.SetWidth(width);
    table_.SetHeight(height);
    // The current widths are passed in, so a width below 40 keeps the last ones.
    columns_ = recalcColumnWidths(layoutFor(T::type), columns_, width);
    applyColumns();
  }

  Cmd Update(const Msg& msg) override {
    if (const auto* loaded = msg.as<typename T::Loaded>()) {
      // A message without a list counts as an empty one, so list_ is never null.
      list_ = T::list(*loaded) ? T::list(*loaded) : prepareList<R>({});
      // A new filter drops the results kept for the old rows. filter_ itself is kept and applied
      // again to the new list.
      filtered_ = RowFilter(list_->rows);
      rebuildRows();
      return {};
    }
    // Every other message, key presses included, goes to the table.
    return table_.Update(msg);
  }

  std::string View() const override { return table_.View(); }

  void SetFilter(std::string_view text) override {
    filter_ = std::string(text);
    rebuildRows();
  }

  std::string GetFullID() const override {
    // The row's own record, by its place in the list: two records whose
    // identifiers share their first 8 characters show the same short one.
    if (table_.SelectedRow() == nullptr) return "";
    // With a filter, the cursor's place among the shown rows differs from the record's index; the
    // row list maps it back. The bounds check yields "" for an index past the records.
    const std::size_t record = table_.Rows().source(static_cast<std::size_t>(table_.Cursor()));
    return record < list_->records.size() ? T::id(list_->records[record]) : "";
  }

  const Table& table() const override { return table_; }

 private:
  void applyColumns() {
    std::vector<Column> columns;
    columns.reserve(columns_.size());
    for (const auto& c : columns_) columns.push_back({c.title, c.width});
    table_.SetColumns(std::move(columns));
  }

  // An empty filter gives no index list, which RowFilter uses to mean every row.
  void rebuildRows() { table_.SetRows(RowList(list_->rows->cells, filtered_.match(foldForFilter(filter_)))); }

  ClientRef client_;
  Table table_;
  std::vector<ColumnSpec> columns_;
  // The records and their rows, formatted and folded once per load: a
  // filter keystroke only compares.
  LoadedListRef<R> list_ = prepareList<R>({});
  // Declared after list_, so list_ is already built when this initialiser reads its rows.
  RowFilter filtered_{list_->rows};
  std::string filter_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

std::shared_ptr<ResourceView> NewTasksView(ClientRef c) { return std::make_shared<RecordListView<api::Task>>(c); }
std::shared_ptr<ResourceView> NewBudgetsView(ClientRef c) { return std::make_shared<RecordListView<api::Budget>>(c); }
std::shared_ptr<ResourceView> NewExpensesView(ClientRef c) { return std::make_shared<RecordListView<api::Expense>>(c); }
std::shared_ptr<ResourceView> NewAccountsView(ClientRef c) { return std::make_shared<RecordListView<api::Account>>(c); }
std::shared_ptr<ResourceView> NewIncomesView(ClientRef c) { return std::make_shared<RecordListView<api::Income>>(c); }
std::shared_ptr<ResourceView> NewBoardsView(ClientRef c) { return std::make_shared<RecordListView<boardRow>>(c); }

std::shared_ptr<ResourceView> NewResourceView(ResourceType type, ClientRef client) {
  switch (type) {
    case ResourceType::Budgets: return NewBudgetsView(std::move(client));
    case ResourceType::Expenses: return NewExpensesView(std::move(client));
    case ResourceType::Accounts: return NewAccountsView(std::move(client));
    case ResourceType::Incomes: return NewIncomesView(std::move(client));
    case ResourceType::Boards: return NewBoardsView(std::move(client));
    case ResourceType::Tasks: break;
  }
  // Tasks, and any value the switch does not name, get the tasks view.
  return NewTasksView(std::move(client));
}

}  // namespace tui
