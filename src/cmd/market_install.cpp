#include "cmd/commands.h"
#include "cmd/market.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketInstallCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "install <type> <name>";
  c->shortText = "Install a package from the community registry";
  c->longText =
      "Install a community package into your workspace.\n"
      "\n"
      "Downloads the package YAML from the registry and creates a local copy\n"
      "in your current group. The local copy is fully editable.\n"
      "\n"
      "Supported types: skill, prompt\n"
      "\n"
      "Examples:\n"
      "  qv market install skill code-reviewer\n"
      "  qv market install prompt standup-summary";
  c->args = cli::ExactArgs(2);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
