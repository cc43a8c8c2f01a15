// api-resources: the resource types the command line handles, as a fixed
// table. It is informational, printed as it stands; the command tree does not
// read it.
#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include "cmd/commands.h"
#include "market/published_locations.h"
#include "cmd/table_writer.h"

namespace cmd {
namespace {

// One row of the printed table, made of literal text views.
struct APIResource {
  std::string_view name;
  std::string_view shortNames;  // empty prints as "-"
  std::string_view verbs;
};

// The size is fixed at 17. More entries fail to compile, and fewer would print empty rows at the
// end.
constexpr std::array<APIResource, 17> kAPIResources{{
    {"task", "tasks,t", "get,describe,apply,delete,annotate,bind,unbind,link,unlink,grep"},
    {"note", "", "get,apply,delete"},
    {"comment", "comments", "get,describe,apply,delete"},
    {"board", "boards", "get,describe,apply,query"},
    {"budget", "budgets,b", "get,describe,apply"},
    {"expense", "expenses,e", "get,describe,apply"},
    {"account", "accounts,a", "get,describe,apply"},
    {"income", "incomes,i", "get,describe,apply"},
    {"resource", "", "upload,attach,sync"},
    {"skill", "skills", "get,describe,apply,delete"},
    {"prompt", "prompts", "get,describe,apply,delete"},
    {"agent", "agents", "get,describe,apply,delete"},
    {"agent-cli", "agent-clis", "get,describe,apply,delete"},
    {"project", "projects,p", "get,describe,apply,delete"},
    {"scheduled-job", "scheduled-jobs,sjob,sjobs", "get,describe,apply,delete"},
    {"daemon", "daemons", "get,describe,delete"},
    {"workspace-context", "wctx", "describe"},
}};

}  // namespace

util::Status runAPIResources(cli::Command& command, const cli::Args&) {
  std::ostream& out = command.out();
  // Three columns, one for each field of every row.
  TableWriter table(out, 3);
  table.row({"NAME", "SHORTNAMES", "VERBS"});
  for (const APIResource& resource : kAPIResources) {
    // An empty short-names field prints as "-", so note shows "-" rather than a blank column.
    table.row({resource.name, resource.shortNames.empty() ? "-" : resource.shortNames, resource.verbs});
  }
  // The table is flushed before the schema line, which is written straight to out.
  table.flush();
  out << "\nSchema definitions: " << market::SchemaRepositoryURL << "\n";
  return {};
}

std::unique_ptr<cli::Command> newApiResourcesCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "api-resources";
  c->shortText = "Print the supported API resources";
  // The long help and the run handler both take the schema location from
  // market::SchemaRepositoryURL.
  c->longText =
      "Print the supported API resources with their short names and the verbs\n"
      "that apply to them.\n"
      "\n"
      "Schema definitions are published at " + std::string(market::SchemaRepositoryURL) + "\n"
      "\n"
      "Examples:\n"
      "  qv api-resources";
  // Positional arguments are refused through NoArgs, and the handler ignores its Args parameter.
  c->args = cli::NoArgs();
  c->run = runAPIResources;
  return c;
}

}  // namespace cmd
