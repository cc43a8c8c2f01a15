/*
 * Builds the read-only detail screen of each resource type and the commands that fetch the record
 * behind it. A load* command runs the client call on a background thread and delivers a typed
 * message holding either the record or the error. A build*Detail function turns a record's fields
 * into label and value pairs plus an optional body. DetailModel renders the title, pairs and body
 * into a Viewport. The content is rendered again on each resize, because the rule above the body
 * depends on the width.
 */
#include "tui/detail.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "tui/list_helpers.h"
#include "tui/styles.h"
#include "util/short_forms.h"

namespace tui {
namespace {

std::string money(double amount, std::string_view currency) {
  return fmt::format("{} {}", util::formatAmount(amount), currency);
}

std::string joinTags(const std::vector<std::string>& tags) { return fmt::format("{}", fmt::join(tags, ", ")); }

// Only the placeholder is styled; non-empty text is returned as given.
std::string orDim(const std::string& text, std::string_view placeholder) {
  return text.empty() ? dimStyle.Render(placeholder) : text;
}

// Every text from the service reaches the screen through the terminal-safe
// filter; labels and formats are ours.
KeyValue pair(std::string key, std::string_view value) { return {std::move(key), lineText(value), nullptr}; }

// Splits on every '\n' and keeps empty pieces: "a\n" gives {"a", ""}, and "" gives {""}.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// Inside load, Msg names the message type to deliver, so the lambda spells out tui::Msg. That type
// is built as {record, error}: a null record with the error on failure, else the record shared as
// const. Client, id and fetch are captured by value.
template <typename Msg, typename Record, typename Fetch>
Cmd load(ClientRef client, std::string id, Fetch fetch) {
  return Func([client = std::move(client), id = std::move(id), fetch]() -> tui::Msg {
    auto record = fetch(*client, id);
    if (!record) return Msg{nullptr, record.error()};
    return Msg{std::make_shared<const Record>(std::move(*record)), std::nullopt};
  });
}

}  // namespace

DetailModel::DetailModel(std::string title, std::vector<KeyValue> pairs, std::string body)
    : title_(std::move(title)), pairs_(std::move(pairs)), body_(std::move(body)) {}

DetailModel NewDetailModel(std::string title, std::vector<KeyValue> pairs, std::string body) {
  return DetailModel(std::move(title), std::move(pairs), std::move(body));
}

// Lays out the title, a blank line and one "  Key: value" line per pair, where a pair's own Style
// function replaces the default value style. When there is a body, a rule and the body follow,
// each body line indented by two spaces.
std::string DetailModel::renderContent() const {
  std::string out = detailTitleStyle.Render(fmt::format(" {} ", title_));
  out += "\n\n";
  for (const auto& p : pairs_) {
    out += "  ";
    out += detailLabelStyle.Render(p.Key + ":");
    out += ' ';
    out += p.Style ? p.Style(p.Value) : detailValueStyle.Render(p.Value);
    out += '\n';
  }
  if (!body_.empty()) {
    // The rule is the width less two, capped at 60. At a width of 2 or less no rule is drawn, but
    // its line breaks still are.
    const int rule = std::min(width_ - 2, 60);
    std::string line;
    for (int i = 0; i < rule; ++i) line += "─";
    out += "\n  ";
    if (rule >= 1) out += dimStyle.Render(line);
    out += "\n\n";
    for (const auto& line : splitLines(body_)) out += "  " + line + "\n";
  }
  return out;
}

void DetailModel::setupViewport() {
  const std::string content = renderContent();
  // The first call creates the viewport; later calls resize the existing one rather than replace
  // it.
  if (!ready_) {
    viewport_ = Viewport(width_, height_);
    ready_ = true;
  } else {
    viewport_.SetSize(width_, height_);
  }
  viewport_.SetContent(content);
}

void DetailModel::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  setupViewport();
}

// A window size resizes and re-renders; any other message is passed to the viewport.
Cmd DetailModel::Update(const Msg& msg) {
  if (const auto* size = msg.as<WindowSizeMsg>()) {
    SetSize(size->width, size->height);
    return {};
  }
  return viewport_.Update(msg);
}

// Before the first SetSize there is no viewport to show.
std::string DetailModel::View() const { return ready_ ? viewport_.View() : "Loading..."; }

DetailModel buildTaskDetail(const api::Task& t) {
  // Status keeps a style chosen from its own value; the other pairs use the default value style.
  std::vector<KeyValue> pairs = {
      pair("ID", t.id),
      {"Status", lineText(t.status), [](const std::string& v) { return statusToStyle(v).Render(v); }},
      pair("Created", t.created_at.DateTime()),
      pair("Updated", t.updated_at.DateTime()),
  };
  if (!t.tags.empty()) pairs.push_back(pair("Tags", joinTags(t.tags)));
  // Kickoff and deadline appear only when they are set.
  if (t.kickoff) pairs.push_back(pair("Kickoff", t.kickoff.DateTime()));
  if (t.deadline) pairs.push_back(pair("Deadline", t.deadline.DateTime()));
  // The title goes through lineText, the description through safeText. A description that is empty
  // after filtering shows a dimmed placeholder.
  return NewDetailModel(lineText(t.title), std::move(pairs), orDim(safeText(t.description), "(no description)"));
}

DetailModel buildBudgetDetail(const api::Budget& b) {
  std::vector<KeyValue> pairs = {
      pair("ID", b.id),
      pair("Name", b.name),
      pair("Amount", money(b.initialAmount.amount, b.initialAmount.currency)),
      pair("Starts", b.startsAt.Date()),
      pair("Plans", fmt::format("{}", b.plans.size())),
      pair("Created", b.created_at.DateTime()),
  };
  std::string body;
  // Each plan is one numbered line of the body, counted from 1, with amount, frequency and start
  // date.
  if (!b.plans.empty()) {
    body = "Plans:\n";
    for (std::size_t i = 0; i < b.plans.size(); ++i) {
      const auto& p = b.plans[i];
      body += lineText(fmt::format("  {}. {} / {} (from {})", i + 1, money(p.amount.amount, p.amount.currency),
                                   p.frequency, p.effectiveFrom.Date()));
      body += '\n';
    }
  }
  return NewDetailModel(lineText(b.name), std::move(pairs), std::move(body));
}

DetailModel buildExpenseDetail(const api::Expense& e) {
  // Date falls back to the creation time when occurredAt is not set.
  std::vector<KeyValue> pairs = {
      pair("ID", e.id),
      pair("Amount", money(e.amount, e.currency)),
      pair("Date", (e.occurredAt ? e.occurredAt : e.created_at).DateTime()),
      pair("Created", e.created_at.DateTime()),
  };
  // Linked IDs are shown shortened by util::shortID.
  if (!e.budgetId.empty()) pairs.push_back(pair("Budget", util::shortID(e.budgetId)));
  if (!e.payByAccount.empty()) pairs.push_back(pair("Account", util::shortID(e.payByAccount)));
  // An expense without a title gets the fixed title "Expense".
  return NewDetailModel(e.title.empty() ? "Expense" : lineText(e.title), std::move(pairs),
                        orDim(safeText(e.description), "(no description)"));
}

DetailModel buildAccountDetail(const api::Account& a) {
  std::vector<KeyValue> pairs = {
      pair("ID", a.id),
      pair("Name", a.name),
      pair("Balance", money(a.balance.amount, a.balance.currency)),
      pair("Off Budget", a.off_budget ? "Yes" : "No"),
      pair("Created", a.created_at.DateTime()),
      pair("Updated", a.updated_at.DateTime()),
  };
  if (!a.tags.empty()) pairs.push_back(pair("Tags", joinTags(a.tags)));
  return NewDetailModel(lineText(a.name), std::move(pairs), orDim(safeText(a.notes), "(no notes)"));
}

DetailModel buildIncomeDetail(const api::Income& i) {
  std::vector<KeyValue> pairs = {
      pair("ID", i.id),
      pair("Amount", money(i.amount, i.currency)),
      pair("Source", i.source),
      pair("Date", (i.occurredAt ? i.occurredAt : i.created_at).DateTime()),
      pair("Created", i.created_at.DateTime()),
  };
  if (!i.tags.empty()) pairs.push_back(pair("Tags", joinTags(i.tags)));
  if (!i.accountId.empty()) pairs.push_back(pair("Account", util::shortID(i.accountId)));
  return NewDetailModel(lineText(i.title), std::move(pairs), orDim(safeText(i.description), "(no description)"));
}

DetailModel buildBoardDetail(const api::Board& b) {
  // The board's creation time is shown as stored, without DateTime formatting.
  std::vector<KeyValue> pairs = {
      pair("ID", b.id),
      pair("Name", b.name),
      pair("Board Type", b.board_type),
      pair("Active", b.is_active ? "true" : "false"),
      pair("Created", b.created_at),
  };
  if (!b.default_tags.empty()) pairs.push_back(pair("Default Tags", joinTags(b.default_tags)));
  std::string body;
  if (!b.columns.empty()) {
    body = "Columns:\n";
    for (std::size_t i = 0; i < b.columns.size(); ++i) {
      const auto& c = b.columns[i];
      std::string line = fmt::format("  {}. {}", i + 1, c.name);
      // A column's query, when it has one, follows its name in brackets, as in "  2. Doing
      // [status:doing]".
      if (!c.query.empty()) line += fmt::format("  [{}]", c.query);
      body += lineText(line) + "\n";
    }
  }
  return NewDetailModel(lineText(b.name), std::move(pairs), std::move(body));
}

Cmd loadTaskDetail(ClientRef client, std::string id) {
  return load<taskDetailMsg, api::Task>(std::move(client), std::move(id),
                                        [](const api::Client& c, const std::string& id) { return c.GetTask(id); });
}

Cmd loadBudgetDetail(ClientRef client, std::string id) {
  return load<budgetDetailMsg, api::Budget>(std::move(client), std::move(id),
                                            [](const api::Client& c, const std::string& id) { return c.GetBudget(id); });
}

Cmd loadExpenseDetail(ClientRef client, std::string id) {
  return load<expenseDetailMsg, api::Expense>(
      std::move(client), std::move(id), [](const api::Client& c, const std::string& id) { return c.GetExpense(id); });
}

Cmd loadAccountDetail(ClientRef client, std::string id) {
  return load<accountDetailMsg, api::Account>(
      std::move(client), std::move(id), [](const api::Client& c, const std::string& id) { return c.GetAccount(id); });
}

Cmd loadIncomeDetail(ClientRef client, std::string id) {
  // Incomes are found in the full list rather than fetched by ID, so `id` may be a full ID or its
  // short form.
  return load<incomeDetailMsg, api::Income>(
      std::move(client), std::move(id), [](const api::Client& c, const std::string& id) -> util::Result<api::Income> {
        auto incomes = c.ListIncomes();
        if (!incomes) return std::unexpected(incomes.error());
        // The row's own income first: another may share its first 8 characters.
        for (auto& income : *incomes)
          if (income.id == id) return std::move(income);
        for (auto& income : *incomes)
          if (util::shortID(income.id) == id) return std::move(income);
        // Neither pass matched, so the error names the id that was looked for.
        return util::fail(fmt::format("income not found: {}", id));
      });
}

Cmd loadBoardDetail(ClientRef client, std::string id) {
  return load<boardDetailMsg, api::Board>(std::move(client), std::move(id),
                                          [](const api::Client& c, const std::string& id) { return c.GetBoard(id); });
}

// Tasks, and any value the switch does not name, fall through to the task loader.
Cmd loadDetail(ResourceType type, ClientRef client, std::string id) {
  switch (type) {
    case ResourceType::Budgets: return loadBudgetDetail(std::move(client), std::move(id));
    case ResourceType::Expenses: return loadExpenseDetail(std::move(client), std::move(id));
    case ResourceType::Accounts: return loadAccountDetail(std::move(client), std::move(id));
    case ResourceType::Incomes: return loadIncomeDetail(std::move(client), std::move(id));
    case ResourceType::Boards: return loadBoardDetail(std::move(client), std::move(id));
    case ResourceType::Tasks: break;
  }
  return loadTaskDetail(std::move(client), std::move(id));
}

}  // namespace tui
