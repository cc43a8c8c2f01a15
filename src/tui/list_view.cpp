#include "tui/list_view.h"

#include <utility>

#include "tui/table_styles.h"

namespace tui {
namespace {

// What differs between the six views: the record, its call, its loaded
// message, its row and where its identifier sits.
template <typename R>
struct Traits;

template <>
struct Traits<api::Task> {
  using Loaded = tasksLoadedMsg;
  static constexpr ResourceType type = ResourceType::Tasks;
  static auto load(const api::Client& c) { return c.ListTasks(); }
  static Loaded loaded(std::vector<api::Task> v) { return {std::move(v)}; }
  static const std::vector<api::Task>& records(const Loaded& m) { return m.tasks; }
  static ListRow row(const api::Task& r) { return taskRow(r); }
  static const std::string& id(const api::Task& r) { return r.id; }
};

template <>
struct Traits<api::Budget> {
  using Loaded = budgetsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Budgets;
  static auto load(const api::Client& c) { return c.ListBudgets(); }
  static Loaded loaded(std::vector<api::Budget> v) { return {std::move(v)}; }
  static const std::vector<api::Budget>& records(const Loaded& m) { return m.budgets; }
  static ListRow row(const api::Budget& r) { return budgetRow(r); }
  static const std::string& id(const api::Budget& r) { return r.id; }
};

template <>
struct Traits<api::Expense> {
  using Loaded = expensesLoadedMsg;
  static constexpr ResourceType type = ResourceType::Expenses;
  static auto load(const api::Client& c) { return c.ListExpenses(); }
  static Loaded loaded(std::vector<api::Expense> v) { return {std::move(v)}; }
  static const std::vector<api::Expense>& records(const Loaded& m) { return m.expenses; }
  static ListRow row(const api::Expense& r) { return expenseRow(r); }
  static const std::string& id(const api::Expense& r) { return r.id; }
};

template <>
struct Traits<api::Account> {
  using Loaded = accountsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Accounts;
  static auto load(const api::Client& c) { return c.ListAccounts(); }
  static Loaded loaded(std::vector<api::Account> v) { return {std::move(v)}; }
  static const std::vector<api::Account>& records(const Loaded& m) { return m.accounts; }
  static ListRow row(const api::Account& r) { return accountRow(r); }
  static const std::string& id(const api::Account& r) { return r.id; }
};

template <>
struct Traits<api::Income> {
  using Loaded = incomesLoadedMsg;
  static constexpr ResourceType type = ResourceType::Incomes;
  static auto load(const api::Client& c) { return c.ListIncomes(); }
  static Loaded loaded(std::vector<api::Income> v) { return {std::move(v)}; }
  static const std::vector<api::Income>& records(const Loaded& m) { return m.incomes; }
  static ListRow row(const api::Income& r) { return incomeRow(r); }
  static const std::string& id(const api::Income& r) { return r.id; }
};

template <>
struct Traits<boardRow> {
  using Loaded = boardsLoadedMsg;
  static constexpr ResourceType type = ResourceType::Boards;
  static util::Result<std::vector<boardRow>> load(const api::Client& c) {
    auto list = c.ListBoards();
    if (!list) return std::unexpected(list.error());
    return boardRowsFrom(*list);
  }
  static Loaded loaded(std::vector<boardRow> v) { return {std::move(v)}; }
  static const std::vector<boardRow>& records(const Loaded& m) { return m.boards; }
  static ListRow row(const boardRow& r) { return boardRowCells(r); }
  static const std::string& id(const boardRow& r) { return r.board.id; }
};

template <typename R>
class RecordListView final : public ResourceView {
  using T = Traits<R>;

 public:
  explicit RecordListView(ClientRef client) : client_(std::move(client)), columns_(layoutFor(T::type).columns) {
    applyColumns();
    table_.Focus();
    table_.SetStyles(defaultTableStyles());
    table_.SetKeyMap(safeTableKeyMap());
  }

  ResourceType Type() const override { return T::type; }

  std::string GetSelectedID() const override {
    const Row* row = table_.SelectedRow();
    const std::size_t cell = T::type == ResourceType::Boards ? 1 : 0;
    return row != nullptr && row->size() > cell ? (*row)[cell] : "";
  }

  Cmd Init() const override { return LoadData(); }
  int ItemCount() const override { return static_cast<int>(records_.size()); }

  Cmd LoadData() const override {
    return Func([client = client_]() -> Msg {
      auto list = T::load(*client);
      if (!list) return dataLoadedMsg{T::type, list.error()};
      return T::loaded(std::move(*list));
    });
  }

  void SetSize(int width, int height) override {
    width_ = width;
    height_ = height;
    table_.SetWidth(width);
    table_.SetHeight(height);
    columns_ = recalcColumnWidths(layoutFor(T::type), columns_, width);
    applyColumns();
  }

  Cmd Update(const Msg& msg) override {
    if (const auto* loaded = msg.as<typename T::Loaded>()) {
      records_ = T::records(*loaded);
      formatted_.clear();
      formatted_.reserve(records_.size());
      for (const auto& record : records_) formatted_.push_back(T::row(record));
      rebuildRows();
      return {};
    }
    return table_.Update(msg);
  }

  std::string View() const override { return table_.View(); }

  void SetFilter(std::string_view text) override {
    filter_ = std::string(text);
    rebuildRows();
  }

  std::string GetFullID() const override {
    const std::string selected = GetSelectedID();
    if (selected.empty()) return "";
    // The cell shows the short identifier as made safe for the screen, so the
    // records are compared the same way.
    for (const auto& record : records_)
      if (lineText(shortID(T::id(record))) == selected) return T::id(record);
    return "";
  }

  const Table& table() const override { return table_; }

 private:
  void applyColumns() {
    std::vector<Column> columns;
    columns.reserve(columns_.size());
    for (const auto& c : columns_) columns.push_back({c.title, c.width});
    table_.SetColumns(std::move(columns));
  }

  void rebuildRows() {
    const std::string folded = foldForFilter(filter_);
    std::vector<Row> rows;
    rows.reserve(formatted_.size());
    for (const auto& row : formatted_)
      if (rowMatchesFilter(row, folded)) rows.push_back(row.cells);
    table_.SetRows(std::move(rows));
  }

  ClientRef client_;
  Table table_;
  std::vector<ColumnSpec> columns_;
  std::vector<R> records_;
  // Each record's cells, formatted and folded once per load: a filter
  // keystroke only compares.
  std::vector<ListRow> formatted_;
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
  return NewTasksView(std::move(client));
}

}  // namespace tui
