// The human forms of tasks: the aligned task table of task lists and the
// labelled detail view of one task.
// Text that came from the service goes through text::DisplayText, so what a
// shared task holds cannot drive the user's terminal.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "text/terminal_safe.h"

#include "term/tty.h"
#include "util/result.h"

namespace cmd {

// "#a #b": each tag prefixed with "#", joined by one space.
std::string formatTags(const std::vector<std::string>& tags);

// The tasks whose status equals `status` ignoring case (simple Unicode case
// folding), in the order given.
std::vector<api::Task> filterTasksByStatus(const std::vector<api::Task>& tasks, std::string_view status);
std::vector<api::TaskSummary> filterTasksByStatus(const std::vector<api::TaskSummary>& tasks,
                                                  std::string_view status);

// Columns ID (short), STATUS, TITLE (cut to 40 bytes) and TAGS. An empty
// list prints the header and rule lines alone.
void printTaskTable(std::span<const api::Task> tasks, std::ostream& out, bool toTerminal);
void printTaskTable(std::span<const api::TaskSummary> tasks, std::ostream& out, bool toTerminal);
inline void printTaskTable(std::span<const api::Task> tasks, term::Output out) {
  printTaskTable(tasks, out.stream, out.terminal);
}

// The detail view. Asks the service for the task's board and attachments;
// when either request fails, the view goes on with that line or section
// saying it could not be read (a task on no board and one read as such must
// not look alike), and the failures come back, in the order asked, for the
// command to report: empty when everything was read.
[[nodiscard]] std::vector<util::Error> printTaskDetail(const api::Client& client, const api::Task& task,
                                                       std::ostream& out, bool toTerminal);
[[nodiscard]] inline std::vector<util::Error> printTaskDetail(const api::Client& client, const api::Task& task,
                                                              term::Output out) {
  return printTaskDetail(client, task, out.stream, out.terminal);
}

}  // namespace cmd
