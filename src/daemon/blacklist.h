// What a workspace session may start on this machine: which agent tools, and
// which patterns its command must not contain. Built in, and replaceable list
// by list through ~/.config/qv/workspace-blacklist.yml.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace workspace {

struct Blacklist {
  std::vector<std::string> BlockedTools;
  std::vector<std::string> BlockedCommands;
  // When non-empty, the only tools accepted.
  std::vector<std::string> AllowedTools;

  // Passes when allowed; otherwise the refusal.
  util::Status CheckTool(std::string_view tool) const;
  util::Status CheckCommand(std::string_view command) const;
};

Blacklist DefaultBlacklist();

// The built-in lists with those the file gives (non-empty) in their place.
// Never fails: a file that cannot be parsed is reported on standard error and
// the built-in lists are used.
Blacklist LoadBlacklist();
// The same, from an explicit file.
Blacklist LoadBlacklistFile(const std::string& path);

}  // namespace workspace
