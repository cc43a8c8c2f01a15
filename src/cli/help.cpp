// Help and usage text: the command's own text, then "Usage:", its aliases,
// its subcommands (under their groups on the root), its flags and the flags
// it inherits, each block under its title and the flags in aligned columns.
#include <algorithm>
#include <utility>

#include "cli/internal.h"

namespace cli {
namespace detail {

std::string_view withoutTrailingSpace(std::string_view text) {
  auto end = text.find_last_not_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string trimRight(std::string_view text) { return std::string(withoutTrailingSpace(text)); }

std::vector<const Command*> sortedChildren(const Command& command) {
  // Each name is cut out of its use line once, not at every comparison.
  // Siblings never share a name, so a plain sort gives the one order and,
  // unlike a stable one, needs no scratch buffer on a start-up path.
  std::vector<std::pair<std::string_view, const Command*>> named;
  named.reserve(command.commands().size());
  for (const auto& child : command.commands()) {
    if (!child->hidden) named.emplace_back(child->name(), child.get());
  }
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Command*> children;
  children.reserve(named.size());
  for (const auto& entry : named) children.push_back(entry.second);
  return children;
}

}  // namespace detail

namespace {

// Names in a command list start in one column for all of a parent's
// children, at least 11 wide.
std::size_t namePadding(const std::vector<const Command*>& children) {
  std::size_t width = 11;
  for (const Command* child : children) width = std::max(width, child->name().size());
  return width;
}

std::string commandLine(const Command& child, std::size_t padding) {
  std::string line = "\n  ";
  line += child.name();
  line.append(padding - child.name().size(), ' ');
  line += ' ';
  line += child.shortText.view();
  return line;
}

// The "Usage:" block and what follows, appended to `s`: help adds it after
// the command's text in the same string rather than in a copy.
void appendUsage(const Command& command, std::string& s) {
  s += "Usage:";
  if (command.runnable()) s += "\n  " + command.useLine();
  if (command.hasSubCommands()) s += "\n  " + command.commandPath() + " [command]";
  if (!command.aliases.empty()) {
    s += "\n\nAliases:\n  ";
    s += command.name();
    for (const auto& alias : command.aliases) s += ", " + alias;
  }
  if (command.hasSubCommands()) {
    auto children = detail::sortedChildren(command);
    std::size_t padding = namePadding(children);
    if (command.groups().empty()) {
      s += "\n\nAvailable Commands:";
      for (const Command* child : children) s += commandLine(*child, padding);
    } else {
      for (const Group& group : command.groups()) {
        s += "\n\n" + group.title;
        for (const Command* child : children) {
          if (child->groupId == group.id) s += commandLine(*child, padding);
        }
      }
      bool ungrouped = std::any_of(children.begin(), children.end(),
                                   [](const Command* c) { return c->groupId.empty(); });
      if (ungrouped) {
        s += "\n\nAdditional Commands:";
        for (const Command* child : children) {
          if (child->groupId.empty()) s += commandLine(*child, padding);
        }
      }
    }
  }
  if (auto local = detail::localFlagsForHelp(command); !local.empty()) {
    s += "\n\nFlags:\n" + detail::trimRight(detail::flagUsages(local));
  }
  if (auto inherited = detail::inheritedFlagsForHelp(command); !inherited.empty()) {
    s += "\n\nGlobal Flags:\n" + detail::trimRight(detail::flagUsages(inherited));
  }
  if (command.hasSubCommands()) {
    s += "\n\nUse \"" + command.commandPath() + " [command] --help\" for more information about a command.";
  }
  s += "\n";
}

}  // namespace

std::string Command::useLine() const {
  std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::usageString() const {
  std::string s;
  appendUsage(*this, s);
  return s;
}

std::string Command::helpString() const {
  std::string_view text = detail::withoutTrailingSpace(longText.empty() ? shortText : longText);
  std::string s;
  // Room for the longest help at once: grown by doubling, the text would
  // leave a trail of outgrown copies over fresh heap pages.
  s.reserve(8192);
  if (!text.empty()) {
    s += text;
    s += "\n\n";
  }
  if (runnable() || hasSubCommands()) appendUsage(*this, s);
  return s;
}

}  // namespace cli
