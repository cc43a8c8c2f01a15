// The writer of -o apply: records as the documents `apply -f` reads back.
// Tasks, notes and comments become markdown documents with a frontmatter
// block; every other kind a YAML document {apiVersion, kind, metadata, spec}.
// Documents are built line by line in a fixed key order, leaving empty
// values out, and each is written to the output in one write.
//
// A value is written plain only when it reads back as the same text;
// anything else (a leading indicator, ": ", a line break, a word that reads
// as a number or a boolean) is quoted, so no record can make an export
// unreadable or smuggle keys or documents into it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/agent.h"
#include "api/board.h"
#include "api/finance.h"
#include "api/project.h"
#include "api/task.h"

#include "term/tty.h"

namespace apply {

// Line forms. Each returns whole lines ending in a line feed, or nothing.

// "key: value" in a frontmatter block; nothing when the value is empty.
// Line breaks in the value become spaces: the dialect has no multi-line
// values.
std::string fmLine(std::string_view key, std::string_view value);
// "key: [a, b]"; nothing without items.
std::string fmList(std::string_view key, const std::vector<std::string>& items);
// "<indent>key: value", quoted when the value would not read back plain;
// nothing when the value is empty.
std::string yamlLine(std::string_view indent, std::string_view key, std::string_view value);
// "<indent>key: "value"" with escapes; nothing when the value is empty.
std::string yamlQuoted(std::string_view indent, std::string_view key, std::string_view value);
// "<indent>key: true"; nothing when the flag is false.
std::string yamlBool(std::string_view indent, std::string_view key, bool flag);
// "<indent>key: ["a", "b"]"; nothing without items.
std::string yamlList(std::string_view indent, std::string_view key, const std::vector<std::string>& items);
// A literal block: "<indent>key: |", then each line of the text, cut at
// every line feed, indented two spaces deeper (empty lines as bare line
// feeds), so a text ending in one line feed ends with a bare line feed.
// Where those bytes would not read back, a chomping indicator is added:
// "|-" without a final line feed, "|+" (and no extra empty line) with more
// than one. Nothing when the text is empty.
// Text a block cannot carry (a carriage return, control characters, a line
// of blanks alone, invalid UTF-8) is written quoted on one line instead.
std::string yamlMultiline(std::string_view indent, std::string_view key, std::string_view text);
// "<indent>key:" and the amount and currency lines under it, always. The
// amount has as many decimals as it holds, at least two ("12.50", "12.345").
std::string yamlMoney(std::string_view indent, std::string_view key, const api::Money& money);

// A board's columns in the order the board shows them: by `order`, ties in
// the list's order. A document lists them so, and an update matches them
// in that order, so an unedited document sends every number back.
std::vector<api::BoardColumn> columnsInOrder(std::vector<api::BoardColumn> columns);

// A budget's date as a document writes it: the date alone, in the offset
// the time carries; 0001-01-01 for an unset one.
std::string documentDate(const api::Time& time);

// The documents.
std::string applyDocument(const api::Task& task);
std::string applyDocument(const api::Note& note);
std::string applyDocument(const api::Board& board);
std::string applyDocument(const api::Budget& budget);
std::string applyDocument(const api::Account& account);
std::string applyDocument(const api::Expense& expense);
std::string applyDocument(const api::Income& income);
std::string applyDocument(const api::Project& project);
std::string applyDocument(const api::Agent& agent);
std::string applyDocument(const api::AgentCLI& cli);
std::string applyDocument(const api::Skill& skill);
std::string applyDocument(const api::Prompt& prompt);
std::string applyDocument(const api::ScheduledJob& job);
// A comment names its task, which the record itself may not carry.
std::string commentApplyDocument(const api::Comment& comment, std::string_view taskID);

// Writes documents one after another: "---" before every document but the
// first, each document with its separator in one write. Documents go out
// byte for byte, except on a terminal, where control characters are
// replaced so a record cannot drive the user's screen.
class ApplyWriter {
 public:
  ApplyWriter(std::ostream& out, bool toTerminal) : out_(out), toTerminal_(toTerminal) {}
  explicit ApplyWriter(term::Output out) : ApplyWriter(out.stream, out.terminal) {}

  void write(std::string_view document);

 private:
  std::ostream& out_;
  bool toTerminal_;
  bool first_ = true;
};

// One record as one document.
void printTaskApply(const api::Task& task, std::ostream& out, bool toTerminal);
inline void printTaskApply(const api::Task& task, term::Output out) {
  printTaskApply(task, out.stream, out.terminal);
}
void printNoteApply(const api::Note& note, std::ostream& out, bool toTerminal);
inline void printNoteApply(const api::Note& note, term::Output out) {
  printNoteApply(note, out.stream, out.terminal);
}
void printCommentApply(const api::Comment& comment, std::string_view taskID, std::ostream& out, bool toTerminal);
inline void printCommentApply(const api::Comment& comment, std::string_view taskID, term::Output out) {
  printCommentApply(comment, taskID, out.stream, out.terminal);
}
void printBoardApply(const api::Board& board, std::ostream& out, bool toTerminal);
inline void printBoardApply(const api::Board& board, term::Output out) {
  printBoardApply(board, out.stream, out.terminal);
}
void printBudgetApply(const api::Budget& budget, std::ostream& out, bool toTerminal);
inline void printBudgetApply(const api::Budget& budget, term::Output out) {
  printBudgetApply(budget, out.stream, out.terminal);
}
void printAccountApply(const api::Account& account, std::ostream& out, bool toTerminal);
inline void printAccountApply(const api::Account& account, term::Output out) {
  printAccountApply(account, out.stream, out.terminal);
}
void printExpenseApply(const api::Expense& expense, std::ostream& out, bool toTerminal);
inline void printExpenseApply(const api::Expense& expense, term::Output out) {
  printExpenseApply(expense, out.stream, out.terminal);
}
void printIncomeApply(const api::Income& income, std::ostream& out, bool toTerminal);
inline void printIncomeApply(const api::Income& income, term::Output out) {
  printIncomeApply(income, out.stream, out.terminal);
}
void printProjectApply(const api::Project& project, std::ostream& out, bool toTerminal);
inline void printProjectApply(const api::Project& project, term::Output out) {
  printProjectApply(project, out.stream, out.terminal);
}
void printAgentApply(const api::Agent& agent, std::ostream& out, bool toTerminal);
inline void printAgentApply(const api::Agent& agent, term::Output out) {
  printAgentApply(agent, out.stream, out.terminal);
}
void printAgentCLIApply(const api::AgentCLI& cli, std::ostream& out, bool toTerminal);
inline void printAgentCLIApply(const api::AgentCLI& cli, term::Output out) {
  printAgentCLIApply(cli, out.stream, out.terminal);
}
void printSkillApply(const api::Skill& skill, std::ostream& out, bool toTerminal);
inline void printSkillApply(const api::Skill& skill, term::Output out) {
  printSkillApply(skill, out.stream, out.terminal);
}
void printPromptApply(const api::Prompt& prompt, std::ostream& out, bool toTerminal);
inline void printPromptApply(const api::Prompt& prompt, term::Output out) {
  printPromptApply(prompt, out.stream, out.terminal);
}
void printScheduledJobApply(const api::ScheduledJob& job, std::ostream& out, bool toTerminal);
inline void printScheduledJobApply(const api::ScheduledJob& job, term::Output out) {
  printScheduledJobApply(job, out.stream, out.terminal);
}

// A list as a document stream, in list order; an empty list writes nothing.
// Comments need their task: use ApplyWriter with commentApplyDocument.
template <typename Record>
void printApplyList(const std::vector<Record>& records, term::Output out) {
  ApplyWriter writer(out);
  for (const Record& record : records) writer.write(applyDocument(record));
}
template <typename Record>
void printApplyList(const std::vector<Record>& records, std::ostream& out, bool toTerminal) {
  printApplyList(records, term::Output{out, toTerminal});
}

}  // namespace apply
