#include "apply/output_apply.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "apply/job_payload.h"
#include "util/short_forms.h"
#include "yaml/scalar.h"
#include "text/terminal_safe.h"

namespace apply {
namespace {

constexpr std::string_view kApiVersionLine = "apiVersion: qv/v1\n";

// A value in the place of a plain YAML scalar: as it is when it reads back
// as the same text, quoted otherwise.
std::string plain(std::string_view value) { return yaml::Scalar(value); }

// Always quoted, as a YAML reader reads it back.
std::string doubleQuoted(std::string_view value) { return yaml::DoubleQuoted(value); }

// The frontmatter dialect has no escapes and no multi-line values: a line
// break inside a value would start a new key, so it becomes a space.
std::string singleLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// A date alone reads back as midnight UTC, so only that time is written as
// one; any other keeps its time and offset, or an unedited document sent
// back would move it.
std::string dateOrTime(const api::Time& time) {
  const std::string date = time.Date();
  if (auto midnight = api::Time::Parse(date + "T00:00:00Z"); midnight && *midnight == time) return date;
  return time.Format();
}

// As many decimals as the amount holds, at least two: the fewest digits
// that read back as the same number, so 12.345 is not sent back as 12.35.
std::string amount(double value) {
  // Wide enough for every double in fixed notation (up to 309 digits before
  // the point, 326 characters for the smallest).
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc() || !std::isfinite(value)) return util::formatAmount(value);
  std::string text(buffer, end);
  const auto dot = text.find('.');
  const std::size_t decimals = dot == std::string::npos ? 0 : text.size() - dot - 1;
  if (dot == std::string::npos) text += '.';
  if (decimals < 2) text.append(2 - decimals, '0');
  return text;
}

std::string envelope(std::string_view kind, std::string_view id) {
  std::string doc(kApiVersionLine);
  doc += fmt::format("kind: {}\nmetadata:\n", kind);
  doc += yamlLine("  ", "id", id);
  return doc;
}

std::string markdown(std::string frontmatter, std::string_view body) {
  std::string doc = "---\n" + std::move(frontmatter) + "---\n";
  if (!body.empty()) {
    doc += body;
    if (body.back() != '\n') doc += '\n';
  }
  return doc;
}

void print(const std::string& document, std::ostream& out, bool toTerminal) {
  ApplyWriter(out, toTerminal).write(document);
}

}  // namespace

std::vector<api::BoardColumn> columnsInOrder(std::vector<api::BoardColumn> columns) {
  std::stable_sort(columns.begin(), columns.end(),
                   [](const api::BoardColumn& a, const api::BoardColumn& b) { return a.order < b.order; });
  return columns;
}

// Zero times print as the first day of year 1, as an unset date does.
std::string documentDate(const api::Time& time) { return time ? time.Date() : "0001-01-01"; }

std::string fmLine(std::string_view key, std::string_view value) {
  if (value.empty()) return {};
  return fmt::format("{}: {}\n", key, singleLine(value));
}

std::string fmList(std::string_view key, const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += singleLine(item);
  }
  return fmt::format("{}: [{}]\n", key, joined);
}

std::string yamlLine(std::string_view indent, std::string_view key, std::string_view value) {
  if (value.empty()) return {};
  return fmt::format("{}{}: {}\n", indent, key, plain(value));
}

std::string yamlQuoted(std::string_view indent, std::string_view key, std::string_view value) {
  if (value.empty()) return {};
  return fmt::format("{}{}: {}\n", indent, key, doubleQuoted(value));
}

std::string yamlBool(std::string_view indent, std::string_view key, bool flag) {
  if (!flag) return {};
  return fmt::format("{}{}: true\n", indent, key);
}

std::string yamlList(std::string_view indent, std::string_view key, const std::vector<std::string>& items) {
  if (items.empty()) return {};
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += doubleQuoted(item);
  }
  return fmt::format("{}{}: [{}]\n", indent, key, joined);
}

std::string yamlMultiline(std::string_view indent, std::string_view key, std::string_view text) {
  if (text.empty()) return {};
  // A block reads back byte for byte, its final line feeds included; what a
  // block cannot carry (a carriage return, control characters, a line of
  // blanks alone) is quoted on one line instead.
  if (!yaml::FitsLiteralBlock(text)) return yamlQuoted(indent, key, text);
  std::string block = fmt::format("{}{}: {}", indent, key, yaml::LiteralBlock(text, indent, 2));
  // A text ending in one line feed keeps the documents' long-standing form:
  // its last, empty line is written as a bare line feed, which "|" drops on
  // reading, so the bytes stay those users and scripts already know.
  if (text.ends_with('\n') && !text.ends_with("\n\n")) block += '\n';
  return block;
}

std::string yamlMoney(std::string_view indent, std::string_view key, const api::Money& money) {
  return fmt::format("{0}{1}:\n{0}  amount: {2}\n{0}  currency: {3}\n", indent, key, amount(money.amount),
                     plain(money.currency));
}

std::string applyDocument(const api::Task& task) {
  std::string fm = fmLine("id", task.id);
  fm += fmLine("title", task.title);
  fm += fmLine("status", task.status);
  fm += fmList("tags", task.tags);
  if (task.kickoff) fm += fmLine("kickoff", dateOrTime(task.kickoff));
  if (task.deadline) fm += fmLine("deadline", dateOrTime(task.deadline));
  return markdown(std::move(fm), task.description);
}

std::string applyDocument(const api::Note& note) {
  std::string fm = fmLine("task_id", note.task_id);
  fm += fmLine("note_id", note.id);
  return markdown(std::move(fm), note.content);
}

std::string commentApplyDocument(const api::Comment& comment, std::string_view taskID) {
  // Named comment_id, the key the reader updates by: under `id` a re-applied
  // export would create a duplicate comment, or a note.
  std::string fm = fmLine("comment_id", comment.id);
  fm += fmLine("task_id", taskID);
  fm += fmLine("parent_id", comment.parent_id);
  fm += fmLine("anchor_target", comment.anchor_target);
  fm += fmLine("anchor_target_id", comment.anchor_target_id);
  fm += fmLine("quoted_text", comment.quoted_text);
  return markdown(std::move(fm), comment.content);
}

std::string applyDocument(const api::Board& board) {
  std::string doc = envelope("Board", board.id);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "name", board.name);
  doc += yamlLine("  ", "board_type", board.board_type);
  doc += yamlList("  ", "default_tags", board.default_tags);
  if (!board.columns.empty()) {
    doc += "  columns:\n";
    for (const auto& column : columnsInOrder(board.columns)) {
      doc += fmt::format("    - name: {}\n", doubleQuoted(column.name));
      doc += yamlQuoted("      ", "query", column.query);
      if (column.actions.empty()) continue;
      doc += "      actions:\n";
      for (const auto& action : column.actions) {
        doc += fmt::format("        - trigger: {}\n", plain(action.trigger));
        doc += fmt::format("          operation: {}\n", plain(action.operation));
        doc += fmt::format("          field: {}\n", plain(action.field));
        doc += fmt::format("          value: {}\n", doubleQuoted(action.value));
        // Written when set, so an action read back is the action as it was.
        doc += yamlQuoted("          ", "source", action.source);
      }
    }
  }
  return doc;
}

std::string applyDocument(const api::Budget& budget) {
  std::string doc = envelope("Budget", budget.id);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "name", budget.name);
  doc += yamlMoney("  ", "amount", budget.initialAmount);
  doc += fmt::format("  starts_at: {}\n", documentDate(budget.startsAt));
  if (!budget.plans.empty()) {
    doc += "  plans:\n";
    for (const auto& plan : budget.plans) {
      doc += "    - amount:\n";
      doc += fmt::format("        amount: {}\n", amount(plan.amount.amount));
      doc += fmt::format("        currency: {}\n", plain(plan.amount.currency));
      doc += fmt::format("      frequency: {}\n", plain(plan.frequency));
      doc += fmt::format("      effective_from: {}\n", doubleQuoted(documentDate(plan.effectiveFrom)));
      if (plan.effectiveTo) doc += fmt::format("      effective_to: {}\n", doubleQuoted(plan.effectiveTo.Date()));
      doc += yamlQuoted("      ", "reason", plan.reason);
    }
  }
  return doc;
}

std::string applyDocument(const api::Account& account) {
  std::string doc = envelope("Account", account.id);
  doc += yamlList("  ", "tags", account.tags);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "name", account.name);
  doc += yamlMoney("  ", "balance", account.balance);
  doc += yamlBool("  ", "off_budget", account.off_budget);
  doc += yamlQuoted("  ", "notes", account.notes);
  return doc;
}

std::string applyDocument(const api::Expense& expense) {
  std::string doc = envelope("Expense", expense.id);
  doc += "spec:\n";
  doc += yamlMoney("  ", "amount", api::Money{expense.amount, expense.currency});
  doc += yamlQuoted("  ", "title", expense.title);
  doc += yamlQuoted("  ", "description", expense.description);
  doc += yamlLine("  ", "budget_id", expense.budgetId);
  doc += yamlLine("  ", "account_id", expense.payByAccount);
  // Plain, as the reader takes a date or time for its text: a date is
  // written as it always has been.
  if (expense.occurredAt) doc += fmt::format("  occurred_at: {}\n", dateOrTime(expense.occurredAt));
  return doc;
}

std::string applyDocument(const api::Income& income) {
  std::string doc = envelope("Income", income.id);
  doc += yamlList("  ", "tags", income.tags);
  doc += "spec:\n";
  doc += yamlMoney("  ", "amount", api::Money{income.amount, income.currency});
  doc += yamlQuoted("  ", "title", income.title);
  doc += yamlQuoted("  ", "description", income.description);
  doc += yamlQuoted("  ", "source", income.source);
  doc += yamlLine("  ", "account_id", income.accountId);
  if (income.occurredAt) doc += fmt::format("  occurred_at: {}\n", dateOrTime(income.occurredAt));
  return doc;
}

std::string applyDocument(const api::Project& project) {
  std::string doc = envelope("Project", project.id);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "name", project.name);
  doc += yamlQuoted("  ", "description", project.description);
  doc += yamlLine("  ", "cwd", project.cwd);
  doc += yamlLine("  ", "git_remote_url", project.git_remote_url);
  return doc;
}

std::string applyDocument(const api::Agent& agent) {
  std::string doc = envelope("Agent", agent.id);
  doc += "spec:\n";
  doc += yamlLine("  ", "name", agent.name);
  doc += yamlQuoted("  ", "display_name", agent.display_name);
  doc += yamlList("  ", "triggers", agent.triggers);
  doc += yamlLine("  ", "session_close", agent.session_close);
  doc += yamlLine("  ", "daemon_mode", agent.daemon_mode);
  doc += yamlLine("  ", "default_daemon_id", agent.default_daemon_id);
  doc += yamlList("  ", "skills", agent.skills);
  doc += yamlList("  ", "default_tags", agent.default_tags);
  doc += yamlLine("  ", "default_board_id", agent.default_board_id);
  doc += yamlLine("  ", "default_project_id", agent.default_project_id);
  doc += yamlLine("  ", "agent_cli_id", agent.agent_cli_id);
  doc += yamlMultiline("  ", "prompt", agent.prompt);
  return doc;
}

std::string applyDocument(const api::AgentCLI& cli) {
  std::string doc = envelope("AgentCLI", cli.id);
  doc += "spec:\n";
  doc += yamlLine("  ", "name", cli.name);
  doc += yamlQuoted("  ", "label", cli.label);
  doc += yamlQuoted("  ", "command", cli.command);
  return doc;
}

std::string applyDocument(const api::Skill& skill) {
  std::string doc = envelope("Skill", skill.id);
  doc += "spec:\n";
  doc += yamlLine("  ", "name", skill.name);
  doc += yamlQuoted("  ", "description", skill.description);
  doc += yamlList("  ", "tags", skill.tags);
  doc += yamlMultiline("  ", "content", skill.content);
  return doc;
}

std::string applyDocument(const api::Prompt& prompt) {
  std::string doc = envelope("Prompt", prompt.id);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "label", prompt.label);
  doc += yamlList("  ", "tags", prompt.tags);
  doc += yamlMultiline("  ", "template", prompt.template_);
  return doc;
}

std::string applyDocument(const api::ScheduledJob& job) {
  std::string doc = envelope("ScheduledJob", job.id);
  doc += "spec:\n";
  doc += yamlQuoted("  ", "name", job.name);
  doc += yamlQuoted("  ", "description", job.description);
  doc += yamlLine("  ", "job_type", job.jobType);
  doc += yamlLine("  ", "cron_expression", job.cronExpression);
  doc += yamlLine("  ", "timezone", job.timezone);
  doc += fmt::format("  enabled: {}\n", job.enabled);
  doc += fmt::format("  max_runtime_seconds: {}\n", job.maxRuntimeSeconds);
  if (!jobPayloadKeys(job.jobType)) {
    // No payload key: applied back, the document then sends no payload, and
    // the job keeps the one the service holds, whatever keys it has.
    doc += fmt::format(
        "  # payload: not shown, as qv does not read the payload of a {} job;\n"
        "  # applied as an update, this document leaves the job's payload as it is\n",
        doubleQuoted(job.jobType));
    return doc;
  }
  doc += "  payload:\n";
  // Only the keys of the job's own type: the service keeps the others, but
  // the reader would refuse them.
  const api::JobPayload& p = job.payload;
  constexpr std::string_view in = "    ";
  if (job.jobType == "task_creation") {
    doc += yamlQuoted(in, "title", p.title);
    doc += yamlMultiline(in, "description", p.description);
    doc += yamlList(in, "tags", p.tags);
    doc += yamlLine(in, "deadline", p.deadline);
  } else if (job.jobType == "ai_task_summary") {
    doc += yamlQuoted(in, "query", p.query);
    doc += yamlMultiline(in, "prompt", p.prompt);
    doc += yamlQuoted(in, "title_template", p.titleTemplate);
    doc += yamlList(in, "tags", p.tags);
    doc += yamlLine(in, "deadline", p.deadline);
  } else if (job.jobType == "database_backup") {
    if (p.retentionDays > 0) doc += fmt::format("{}retention_days: {}\n", in, p.retentionDays);
    doc += yamlLine(in, "data_path", p.dataPath);
  }
  return doc;
}

void ApplyWriter::write(std::string_view document) {
  std::string text;
  text.reserve(document.size() + 4);
  if (!first_) text += "---\n";
  first_ = false;
  text += document;
  if (toTerminal_) text = text::TerminalSafe(text);
  // One write per document: a failed or short write leaves the stream in a
  // failed state, which the command's exit check turns into a failure.
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void printTaskApply(const api::Task& task, std::ostream& out, bool toTerminal) {
  print(applyDocument(task), out, toTerminal);
}
void printNoteApply(const api::Note& note, std::ostream& out, bool toTerminal) {
  print(applyDocument(note), out, toTerminal);
}
void printCommentApply(const api::Comment& comment, std::string_view taskID, std::ostream& out, bool toTerminal) {
  print(commentApplyDocument(comment, taskID), out, toTerminal);
}
void printBoardApply(const api::Board& board, std::ostream& out, bool toTerminal) {
  print(applyDocument(board), out, toTerminal);
}
void printBudgetApply(const api::Budget& budget, std::ostream& out, bool toTerminal) {
  print(applyDocument(budget), out, toTerminal);
}
void printAccountApply(const api::Account& account, std::ostream& out, bool toTerminal) {
  print(applyDocument(account), out, toTerminal);
}
void printExpenseApply(const api::Expense& expense, std::ostream& out, bool toTerminal) {
  print(applyDocument(expense), out, toTerminal);
}
void printIncomeApply(const api::Income& income, std::ostream& out, bool toTerminal) {
  print(applyDocument(income), out, toTerminal);
}
void printProjectApply(const api::Project& project, std::ostream& out, bool toTerminal) {
  print(applyDocument(project), out, toTerminal);
}
void printAgentApply(const api::Agent& agent, std::ostream& out, bool toTerminal) {
  print(applyDocument(agent), out, toTerminal);
}
void printAgentCLIApply(const api::AgentCLI& cli, std::ostream& out, bool toTerminal) {
  print(applyDocument(cli), out, toTerminal);
}
void printSkillApply(const api::Skill& skill, std::ostream& out, bool toTerminal) {
  print(applyDocument(skill), out, toTerminal);
}
void printPromptApply(const api::Prompt& prompt, std::ostream& out, bool toTerminal) {
  print(applyDocument(prompt), out, toTerminal);
}
void printScheduledJobApply(const api::ScheduledJob& job, std::ostream& out, bool toTerminal) {
  print(applyDocument(job), out, toTerminal);
}

}  // namespace apply
