/*
 * Lists uploaded resources: runGetResource copies the filter flags into an api::ResourceFilter,
 * asks the service for one page, and with --all keeps asking for later pages of 100 until
 * ServicePages reports there are no more. The pages are gathered into one vector and printed by
 * printResourceTable as a tab-separated table. Without --all, a footer states how much of the
 * total was shown.
 */
#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "api/service_pages.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/table_writer.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "cmd/value_format.h"

namespace cmd {

// A resource with an empty path is shown under "/"; sizes go through humanFileSize and MIME types
// through shortMimeType.
void printResourceTable(std::span<const api::ResourceResponse> resources, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tNAME\tSIZE\tTYPE\tPATH\tUPLOADED\n");
  table.write("--\t----\t----\t----\t----\t--------\n");
  for (const api::ResourceResponse& r : resources) {
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", text(r.id), text(text::Truncate(r.originalName, 35)),
                            humanFileSize(r.fileSize), text(shortMimeType(r.mimeType)),
                            r.path.empty() ? std::string("/") : text(r.path), formatDateTime(r.uploadedAt)));
  }
  // Rows reach the output only at this flush.
  table.flush();
}

namespace {

// The service pages resources itself; --all walks its pages of 100.
constexpr std::int64_t kAllPageSize = 100;

util::Status runGetResource(cli::Command& command, const cli::Args&) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  const bool all = command.getBool("all");
  api::ResourceFilter filter;
  filter.entityType = command.getString("entity-type");
  filter.entityId = command.getString("entity-id");
  filter.dateFrom = command.getString("since");
  filter.dateTo = command.getString("before");
  filter.search = command.getString("search");
  filter.tags = command.getString("tags");
  filter.path = command.getString("path");
  filter.sortBy = command.getString("sort-by");
  filter.sortOrder = command.getString("sort-order");
  // With --all the --page and --limit flags are ignored: the walk always starts at page 1 and uses
  // pages of 100.
  filter.page = all ? 1 : command.getInt("page");
  filter.limit = all ? kAllPageSize : command.getInt("limit");

  auto reply = client->ListResourcesFiltered(filter);
  if (!reply) return util::wrap("failed to list resources", reply.error());
  const auto [out, toTerminal] = outputOf(command);
  // An empty first page ends the command at once, also under --all, so no later page is asked for.
  if (reply->resources.empty()) {
    out << "No resources found.\n";
    return {};
  }
  // The first page is moved out of the reply; the reply's total, page and totalPages are still
  // read after this, in the footer.
  std::vector<api::ResourceResponse> resources = std::move(reply->resources);
  if (all) {
    api::ServicePages pages(kAllPageSize);
    // more holds either an error or whether another page follows; the loop goes on only while it
    // holds true, so an error also stops it.
    auto more = pages.more(1, resources, reply->total, reply->totalPages);
    for (std::int64_t page = 2; more && *more; ++page) {
      filter.page = page;
      auto next = client->ListResourcesFiltered(filter);
      // A failed page ends the command, and the pages already fetched are not printed.
      if (!next) return util::wrap(fmt::format("failed to list resources page {}", page), next.error());
      // The page is checked before its records are moved out below, so ServicePages sees them
      // whole.
      more = pages.more(page, next->resources, next->total, next->totalPages);
      std::ranges::move(next->resources, std::back_inserter(resources));
    }
    // An error from ServicePages is reported only after the loop, where it is the reason the loop
    // ended.
    if (!more) return util::wrap("failed to list resources", more.error());
  }
  printResourceTable(resources, out, toTerminal);
  // The footer shows only when --limit is below the service's total; with --limit 20 and a total
  // of 55 the first page prints "Showing 20 of 55 resources (page 1/3)", with page and page count
  // as the service gives them.
  if (!all && command.getInt("limit") < reply->total) {
    out << fmt::format("\nShowing {} of {} resources (page {}/{})\n", resources.size(), reply->total, reply->page,
                       reply->totalPages);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetResourceCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "resource";
  c->aliases = {"resources", "res"};
  c->shortText = "Display one or many resources (attachments)";
  c->longText =
      "Display one or many resources (uploaded file attachments).\n"
      "\n"
      "Lists resources with optional filtering by date range, search term,\n"
      "tags, and virtual folder path. The backend supports server-side\n"
      "pagination, sorting, and date filtering.\n"
      "\n"
      "Filtering flags:\n"
      "  --since        Show resources uploaded on or after this date (YYYY-MM-DD)\n"
      "  --before       Show resources uploaded on or before this date (YYYY-MM-DD)\n"
      "  --search       Search by filename\n"
      "  --tags         Filter by tags (comma-separated)\n"
      "  --path         Filter by virtual folder path\n"
      "  --entity-type  Filter by linked entity type (e.g. \"todolist\", \"expense\")\n"
      "  --entity-id    Filter by linked entity ID\n"
      "  --sort-by      Sort field: file_name, file_size, uploaded_at, created_at (default: uploaded_at)\n"
      "  --sort-order   Sort order: asc, desc (default: desc)\n"
      "\n"
      "Output columns: ID, NAME, SIZE, TYPE, PATH, UPLOADED\n"
      "\n"
      "Examples:\n"
      "  # List all resources\n"
      "  qv get resource\n"
      "\n"
      "  # List resources uploaded today\n"
      "  qv get resource --since 2026-06-09\n"
      "\n"
      "  # List resources in a date range\n"
      "  qv get resource --since 2026-06-01 --before 2026-06-30\n"
      "\n"
      "  # Search by filename\n"
      "  qv get resource --search \"report\"\n"
      "\n"
      "  # Filter by tags\n"
      "  qv get resource --tags \"important,backup\"\n"
      "\n"
      "  # Filter by folder path\n"
      "  qv get resource --path /system/backup\n"
      "\n"
      "  # Filter by linked entity\n"
      "  qv get resource --entity-type todolist --entity-id abc123\n"
      "\n"
      "  # Sort by file size ascending\n"
      "  qv get resource --sort-by file_size --sort-order asc\n"
      "\n"
      "  # Combine filters\n"
      "  qv get resource --since 2026-01-01 --search \"invoice\" --tags billing";
  // Resources are picked only by flags; a positional argument is rejected.
  c->args = cli::NoArgs();
  c->run = runGetResource;
  auto& flags = c->flags();
  flags.String("since", "", "", "Show resources uploaded on or after this date (YYYY-MM-DD)");
  flags.String("before", "", "", "Show resources uploaded on or before this date (YYYY-MM-DD)");
  flags.String("search", "", "", "Search by filename");
  // The service takes the comma-separated text as it stands, so this stays a
  // plain string rather than a list.
  flags.String("tags", "", "", "Filter by tags (comma-separated)");
  flags.String("path", "", "", "Filter by virtual folder path");
  // Only the linked-entity flags get the short forms -t and -e.
  flags.String("entity-type", "t", "", "Filter by linked entity type");
  flags.String("entity-id", "e", "", "Filter by linked entity ID");
  flags.String("sort-by", "", "", "Sort field: file_name, file_size, uploaded_at, created_at");
  flags.String("sort-order", "", "", "Sort order: asc, desc");
  return c;
}

}  // namespace cmd
