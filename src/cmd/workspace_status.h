// The states a workspace session can report. The daemon and the
// update-workspace-status command both speak them to the service, so they
// are written once here.
#pragma once

#include <array>
#include <string_view>

namespace cmd {

// In the order messages list them; membership is exact and case-sensitive.
inline constexpr std::array<std::string_view, 6> workspaceStatuses = {
    "pending", "running", "planning", "awaiting_input", "stopped", "exited",
};

constexpr bool isWorkspaceStatus(std::string_view status) {
  for (std::string_view known : workspaceStatuses) {
    if (known == status) return true;
  }
  return false;
}

}  // namespace cmd
