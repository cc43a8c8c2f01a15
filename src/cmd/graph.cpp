/*
 * Explores the tasks around a root task: runGraph resolves and fetches the root, collectGraph
 * walks outward breadth-first through parent, subtask and linked tasks up to a clamped depth, and
 * the nodes are printed as an indented tree or a flat list. Each node keeps its depth and how it
 * was reached; the visited set keeps every task to one fetch and one node. A closing line gives
 * the count of nodes found, root included.
 */
#include "cmd/graph.h"

#include "cmd/command_output.h"

#include <algorithm>
#include <deque>
#include <ostream>
#include <set>

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "util/short_forms.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {
namespace {

// Any other relation, including "root", gets no prefix.
std::string_view relationPrefix(std::string_view relation) {
  if (relation == "parent") return "← ";
  if (relation == "subtask") return "→ ";
  if (relation == "linked") return "↔ ";
  return "";
}

// Prints the nodes; the tree and list formats differ only in the indent.
void printGraph(const std::vector<graphNode>& nodes, std::ostream& out, bool indented, bool showDescriptions,
                bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  for (const graphNode& node : nodes) {
    const api::Task& task = node.task;
    // Two spaces per level of depth, so a node at depth 3 sits six spaces in; the list format
    // drops the indent.
    std::string indent = indented ? std::string(2 * static_cast<std::size_t>(node.depth), ' ') : std::string();
    // Tags are shown only when the task has some.
    std::string tags = task.tags.empty() ? std::string() : " [" + text(text::Join(task.tags, ", ")) + "]";
    out << indent << relationPrefix(node.relation) << '[' << text(util::shortID(task.id)) << "] " << text(task.title)
        << " (" << text(task.status) << ')' << tags << '\n';
    if (!showDescriptions || task.description.empty()) continue;
    // At most two non-blank lines of the description, each printed below the node under the same
    // indent and a "│" bar.
    std::string preview = getDescriptionPreview(task.description, 2);
    std::string_view rest = preview;
    while (!rest.empty()) {
      std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      out << indent << "  │ " << text(line) << '\n';
      // Once no newline is left the rest is emptied, which ends the loop after the last line.
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
  }
}

}  // namespace

std::unique_ptr<cli::Command> newGraphCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "graph <task-id>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Explore task relationships as a graph";
  command->longText = R"(Traverse task connections (peer links, parent, subtasks) starting from
a root task, expanding outward to the specified depth.

This command is designed for AI agents to discover related knowledge by
following the link graph from any starting point.

Each level of depth fetches the full details of connected tasks, revealing
their own connections for further exploration.

Output format:
  Each node shows: [short-id] Title (status) [tags]
  Indentation indicates traversal depth.
  Connection type is shown as a prefix: ← parent, → subtask, ↔ linked

Flags:
  --depth, -d    Maximum traversal depth (default: 2, max: 5)
  --format       Output format: "tree" (default) or "list"
  --no-desc      Omit descriptions from output (default: show first 2 lines)

Examples:
  qv graph abc123                    # explore 2 levels deep (default)
  qv graph abc123 --depth 3          # explore 3 levels deep
  qv graph abc123 -d 1 --format list # flat list of immediate connections
  qv graph abc123 --no-desc          # compact output without descriptions)";
  // The flags are added through addFlagsLater rather than at once; depth defaults to 2 and format
  // to "tree".
  command->addFlagsLater([](cli::Command& command) {
    command.flags().Int("depth", "d", 2, "Maximum traversal depth (1-5)");
    command.flags().String("format", "", "tree", "Output format: tree or list");
    command.flags().Bool("no-desc", "", false, "Omit descriptions from output");
  });
  command->run = runGraph;
  return command;
}

std::vector<graphNode> collectGraph(const api::Client& client, api::Task root, int maxDepth,
                                    const std::vector<std::string>& extraVisited) {
  // The visited set starts with the caller's extra IDs and the root, so none of them is fetched or
  // listed again.
  std::set<std::string> visited(extraVisited.begin(), extraVisited.end());
  visited.insert(root.id);
  std::deque<queueItem> queue;
  std::vector<graphNode> nodes;

  // Neighbours are queued without being marked, so one may be queued twice;
  // marking on fetch is what keeps every task to a single request.
  auto expand = [&](const api::Task& task, int depth) {
    auto enqueue = [&](const std::string& id, const char* rel) {
      if (!visited.contains(id)) queue.push_back(queueItem{id, depth + 1, rel});
    };
    if (task.derivedFrom) enqueue(task.derivedFrom->id, "parent");
    for (const auto& subtask : task.subtasks) enqueue(subtask.id, "subtask");
    for (const auto& linked : task.linkedTo) enqueue(linked.id, "linked");
  };

  // The root is always the first node, at depth 0 with relation "root", whatever maxDepth is.
  nodes.push_back(graphNode{std::move(root), 0, "root"});
  // A maxDepth of 0 or less queues nothing, so only the root is returned.
  if (maxDepth > 0) expand(nodes.front().task, 0);

  while (!queue.empty()) {
    queueItem item = std::move(queue.front());
    queue.pop_front();
    // insert fails for an ID already fetched, so a task queued twice through two paths is skipped
    // the second time.
    if (!visited.insert(item.id).second) continue;
    // A neighbour that cannot be read (deleted, not shared) is left out; the
    // rest of the neighbourhood is still worth showing.
    auto task = client.GetTask(item.id);
    if (!task) continue;
    nodes.push_back(graphNode{std::move(*task), item.depth, item.rel});
    // Only nodes below maxDepth are expanded: with maxDepth 2 the depth-2 tasks are fetched and
    // listed, but their neighbours are not queued.
    if (item.depth < maxDepth) expand(nodes.back().task, item.depth);
  }
  return nodes;
}

void printGraphTree(const std::vector<graphNode>& nodes, std::ostream& out, bool showDescriptions,
                    bool toTerminal) {
  printGraph(nodes, out, true, showDescriptions, toTerminal);
}

void printGraphList(const std::vector<graphNode>& nodes, std::ostream& out, bool showDescriptions,
                    bool toTerminal) {
  printGraph(nodes, out, false, showDescriptions, toTerminal);
}

// Trims each line and skips blank ones, keeping up to maxLines of the rest joined by newlines; "\n
// a \n\nb\nc" with 2 gives "a\nb".
std::string getDescriptionPreview(std::string_view description, std::size_t maxLines) {
  std::string out;
  std::size_t kept = 0;
  std::string_view rest = description;
  while (kept < maxLines) {
    std::size_t nl = rest.find('\n');
    std::string_view line = text::TrimSpace(rest.substr(0, nl));
    if (!line.empty()) {
      if (kept > 0) out += '\n';
      out += line;
      ++kept;
    }
    // Text with fewer non-blank lines than maxLines stops here and returns what it has.
    if (nl == std::string_view::npos) break;
    rest = rest.substr(nl + 1);
  }
  return out;
}

util::Status runGraph(cli::Command& command, const cli::Args& args) {
  // The depth flag is clamped to the range kGraphMinDepth to kGraphMaxDepth, so a value out of
  // range is brought to the nearer bound instead of being rejected.
  const int maxDepth =
      static_cast<int>(std::clamp<std::int64_t>(command.getInt("depth"), kGraphMinDepth, kGraphMaxDepth));

  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto id = resolve::TaskID(*client, args[0]);
  if (!id) return std::unexpected(id.error());
  auto root = client->GetTask(*id);
  if (!root) return util::wrap("failed to fetch root task", root.error());

  // The resolved ID is also passed as extra visited, next to the root's own ID.
  std::vector<graphNode> nodes = collectGraph(*client, std::move(*root), maxDepth, {*id});

  const term::Output out = outputOf(command);
  const bool showDescriptions = !command.getBool("no-desc");
  // Only the exact value "list" picks the flat format; any other value prints the tree.
  if (command.getString("format") == "list") {
    printGraphList(nodes, out, showDescriptions);
  } else {
    printGraphTree(nodes, out, showDescriptions);
  }
  // The count includes the root, and the depth shown is the clamped one, not the raw flag.
  out.stream << fmt::format("\n--- {} tasks discovered (depth {}) ---\n", nodes.size(), maxDepth);
  return {};
}

}  // namespace cmd
