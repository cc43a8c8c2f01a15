// `qv graph`: the neighbourhood of one task (parent, subtasks, peer links),
// explored breadth first to a bounded depth and printed as an indented tree
// or a flat list.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/task.h"
#include "cli/command.h"
#include "util/result.h"

#include "term/tty.h"

namespace cmd {

// One pending visit: the task to fetch, its distance from the root and how
// it was reached ("parent", "subtask" or "linked").
struct queueItem {
  std::string id;
  int depth = 0;
  std::string rel;
};

// One discovered task; relation is "root" for the root.
struct graphNode {
  api::Task task;
  int depth = 0;
  std::string relation;
};

inline constexpr int kGraphMinDepth = 1;
inline constexpr int kGraphMaxDepth = 5;

// Handler of `graph`.
util::Status runGraph(cli::Command& command, const cli::Args& args);

// Breadth-first discovery from an already fetched root, following parents,
// subtasks and links of every task found below maxDepth. Each task is
// fetched at most once; a task that cannot be fetched is left out.
// extraVisited names IDs to treat as the root too (the ID the user's
// argument resolved to, when the service spells it differently).
std::vector<graphNode> collectGraph(const api::Client& client, api::Task root, int maxDepth,
                                    const std::vector<std::string>& extraVisited = {});

// The node lines in discovery order, with two lines of each description
// unless showDescriptions is false.
void printGraphTree(const std::vector<graphNode>& nodes, std::ostream& out, bool showDescriptions, bool toTerminal);
void printGraphList(const std::vector<graphNode>& nodes, std::ostream& out, bool showDescriptions, bool toTerminal);
inline void printGraphTree(const std::vector<graphNode>& nodes, term::Output out, bool showDescriptions = true) {
  printGraphTree(nodes, out.stream, showDescriptions, out.terminal);
}
inline void printGraphList(const std::vector<graphNode>& nodes, term::Output out, bool showDescriptions = true) {
  printGraphList(nodes, out.stream, showDescriptions, out.terminal);
}

// The first maxLines lines of a description that are not blank, each
// trimmed of white space at both ends, joined by newlines.
std::string getDescriptionPreview(std::string_view description, std::size_t maxLines);

}  // namespace cmd
