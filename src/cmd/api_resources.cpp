#include <string>

#include "cmd/commands.h"
#include "cmd/published_locations.h"

namespace cmd {

std::unique_ptr<cli::Command> newApiResourcesCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "api-resources";
  c->shortText = "Print the supported API resources";
  c->longText =
      "Print the supported API resources with their short names and the verbs\n"
      "that apply to them.\n"
      "\n"
      "Schema definitions are published at " + std::string(SchemaRepositoryURL) + "\n"
      "\n"
      "Examples:\n"
      "  qv api-resources";
  c->args = cli::NoArgs();
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
