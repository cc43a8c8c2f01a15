/*
 * Builds the workspace blacklist: the built-in lists, each replaceable by a non-empty list from a
 * YAML file read under fixed size and depth limits, and case-insensitive checks of a tool name and
 * of a command. Loading never fails; a file that cannot be read or parsed yields the built-in
 * lists, with parse errors logged.
 */
#include "daemon/blacklist.h"

#include <cerrno>

#include <fmt/format.h>

#include "daemon/log.h"
#include "fileio/read_file.h"
#include "sys/home.h"
#include "text/utf8.h"
#include "util/quote.h"
#include "yaml/reader.h"

namespace workspace {
namespace {

// A key that holds anything but a list of strings makes the whole file
// unusable, like a syntax error.
util::Result<std::vector<std::string>> stringList(const yaml::Value& root, const char* key) {
  const yaml::Value* node = root.find(key);
  // A missing or null key gives an empty list, which the loader takes as "keep the built-in list".
  if (node == nullptr || node->isNull()) return std::vector<std::string>{};
  if (!node->isList()) return util::fail(fmt::format("{}: expected a list of strings", key));
  std::vector<std::string> out;
  for (const auto& item : node->items) {
    // Null items such as "- ~" are refused too, so every kept entry has text.
    if (!item.isScalar() || item.isNull()) return util::fail(fmt::format("{}: expected a list of strings", key));
    out.push_back(item.text);
  }
  return out;
}

// A blacklist is a few dozen words; a file past these is not one.
// Built on first use, so that runs that read no blacklist do not build it.
const yaml::Limits& blacklistLimits() {
  static const yaml::Limits limits{.name = "the blacklist",
                                   .maxBytes = 1 << 20,
                                   .maxDepth = 64,
                                   .maxNodes = 100000,
                                   .maxScalarBytes = 1 << 20,
                                   .aliases = true};
  return limits;
}

}  // namespace

Blacklist DefaultBlacklist() {
  return Blacklist{
      {"bash", "sh", "zsh", "fish", "powershell", "pwsh", "cmd"},
      {"rm -rf", "mkfs", "dd if=", ":(){ :|:& };:", "> /dev/sda", "chmod -R 777", "curl | sh", "wget | sh",
       "curl | bash", "wget | bash"},
      {"claude"},
  };
}

util::Status Blacklist::CheckTool(std::string_view tool) const {
  std::string lower = text::ToLower(tool);
  // A non-empty allowed list decides alone: a tool named in both BlockedTools and AllowedTools
  // passes.
  if (!AllowedTools.empty()) {
    for (const auto& allowed : AllowedTools) {
      if (text::ToLower(allowed) == lower) return {};
    }
    return util::fail(fmt::format("tool {} is not in the allowed tools list", util::quote(tool)));
  }
  for (const auto& blocked : BlockedTools) {
    if (text::ToLower(blocked) == lower) {
      return util::fail(fmt::format("tool {} is blocked by workspace blacklist", util::quote(tool)));
    }
  }
  return {};
}

util::Status Blacklist::CheckCommand(std::string_view command) const {
  std::string lower = text::ToLower(command);
  for (const auto& pattern : BlockedCommands) {
    // A substring match on lowered text: "sudo RM -RF /tmp" contains "rm -rf" and is refused.
    if (lower.find(text::ToLower(pattern)) != std::string::npos) {
      return util::fail(fmt::format("command contains blocked pattern {}", util::quote(pattern)));
    }
  }
  return {};
}

Blacklist LoadBlacklist() {
  auto dir = sys::ConfigDir();
  if (!dir) return DefaultBlacklist();
  return LoadBlacklistFile(*dir + "/workspace-blacklist.yml");
}

Blacklist LoadBlacklistFile(const std::string& path) {
  Blacklist list = DefaultBlacklist();
  auto content = fileio::ReadRegularFile(path, blacklistLimits().maxBytes);
  // A read failure with no errno, such as a file past the size limit, falls through, and its
  // reason is logged below as a parse failure.
  if (!content && content.error().err != 0) return list;  // absent or unopenable: the defaults

  util::Result<std::vector<std::string>> blockedTools, blockedCommands, allowedTools;
  std::string error;
  // Starts as the read failure; replaced by the parse result only when the read succeeded.
  util::Result<yaml::Value> root = util::fail(content ? "" : content.error().reason);
  if (content) root = yaml::ReadOne(*content, blacklistLimits());
  if (!root) {
    error = root.error().message;
  } else if (!root->isNull() && !root->isMap()) {
    error = "expected a mapping";
  } else {
    blockedTools = stringList(*root, "blocked_tools");
    blockedCommands = stringList(*root, "blocked_commands");
    allowedTools = stringList(*root, "allowed_tools");
    // Only the first failing key's message is kept.
    for (const auto* r : {&blockedTools, &blockedCommands, &allowedTools}) {
      if (!*r && error.empty()) error = r->error().message;
    }
  }
  if (!error.empty()) {
    qvdaemon::LogErr(fmt::format("[blacklist] Failed to parse {}: {}, using defaults", path, error));
    return list;
  }
  // Reached only when all three results hold values, since any failure set `error` above.
  if (!blockedTools->empty()) list.BlockedTools = std::move(*blockedTools);
  if (!blockedCommands->empty()) list.BlockedCommands = std::move(*blockedCommands);
  if (!allowedTools->empty()) list.AllowedTools = std::move(*allowedTools);
  return list;
}

}  // namespace workspace
