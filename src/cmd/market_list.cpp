#include "cmd/commands.h"
#include "cmd/market.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketListCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "list";
  c->shortText = "List all community packages";
  c->longText =
      "List packages from the Quorvane community registry.\n"
      "\n"
      "Filter by type, category, or tag. Results show name, type, category,\n"
      "description, and author.\n"
      "\n"
      "Examples:\n"
      "  qv market list\n"
      "  qv market list --type skill\n"
      "  qv market list --category development\n"
      "  qv market list --tag testing";
  c->run = notImplemented;
  c->flags().String("type", "", "", "Filter by type (skill, prompt, agent, bundle)");
  c->flags().String("category", "", "", "Filter by category");
  c->flags().String("tag", "", "", "Filter by tag");
  return c;
}

}  // namespace cmd
