// Help and usage text in the layout users of cobra-style tools read.
#include <algorithm>

#include "cli/internal.h"

namespace cli {
namespace detail {

std::string trimRight(std::string_view text) {
  auto end = text.find_last_not_of(" \t\r\n\v\f");
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::vector<const Command*> sortedChildren(const Command& command) {
  std::vector<const Command*> children;
  for (const auto& child : command.commands()) {
    if (!child->hidden) children.push_back(child.get());
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const Command* a, const Command* b) { return a->name() < b->name(); });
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

}  // namespace

std::string Command::useLine() const {
  std::string line = parent_ != nullptr ? parent_->commandPath() + " " + use : use;
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::usageString() const {
  std::string s = "Usage:";
  if (runnable()) s += "\n  " + useLine();
  if (hasSubCommands()) s += "\n  " + commandPath() + " [command]";
  if (!aliases.empty()) {
    s += "\n\nAliases:\n  ";
    s += name();
    for (const auto& alias : aliases) s += ", " + alias;
  }
  if (hasSubCommands()) {
    auto children = detail::sortedChildren(*this);
    std::size_t padding = namePadding(children);
    if (groups_.empty()) {
      s += "\n\nAvailable Commands:";
      for (const Command* child : children) s += commandLine(*child, padding);
    } else {
      for (const Group& group : groups_) {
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
  if (auto local = detail::localFlagsForHelp(*this); !local.empty()) {
    s += "\n\nFlags:\n" + detail::trimRight(detail::flagUsages(local));
  }
  if (auto inherited = detail::inheritedFlagsForHelp(*this); !inherited.empty()) {
    s += "\n\nGlobal Flags:\n" + detail::trimRight(detail::flagUsages(inherited));
  }
  if (hasSubCommands()) {
    s += "\n\nUse \"" + commandPath() + " [command] --help\" for more information about a command.";
  }
  s += "\n";
  return s;
}

std::string Command::helpString() const {
  std::string s;
  std::string text = detail::trimRight(longText.empty() ? shortText : longText);
  if (!text.empty()) s += text + "\n\n";
  if (runnable() || hasSubCommands()) s += usageString();
  return s;
}

}  // namespace cli
