#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeResourceCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "resource <id>";
  c->aliases = {"res"};
  c->shortText = "Show details of a specific resource (attachment)";
  c->longText =
      "Show detailed information about an uploaded resource (file attachment),\n"
      "including file metadata, tags, entity links, and a presigned download URL.\n"
      "\n"
      "The <id> must be a full UUID.\n"
      "\n"
      "Examples:\n"
      "  # Describe a resource by full UUID\n"
      "  qv describe resource 156fdde4-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
