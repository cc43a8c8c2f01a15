#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newExplainCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "explain RESOURCE[.FIELD.PATH]";
  c->shortText = "Documentation for resources and their fields";
  c->longText =
      "Show schema documentation for resource types.\n"
      "\n"
      "Field types, descriptions, required or optional status, enumerations and\n"
      "defaults are all taken from the JSON Schema definitions of the resources.\n"
      "Without an argument, lists all resource types.\n"
      "\n"
      "Examples:\n"
      "  qv explain                          List all resource types\n"
      "  qv explain task                     Show the top-level fields of a task\n"
      "  qv explain task.frontmatter.status  Drill into a single field\n"
      "  qv explain budget.spec.plans        Show array and object fields\n"
      "  qv explain --recursive board        Expand all fields recursively";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  c->flags().Bool("recursive", "", false, "Print all fields recursively");
  return c;
}

}  // namespace cmd
