/*
 * Prints the detail view of one uploaded resource and builds the command that shows it.
 * runDescribeResource gets a client, fetches the resource and passes it, with the output stream
 * and its terminal flag, to printResourceDetail. printResourceDetail writes the service's text
 * through DetailLines. It writes sizes and times directly, since it formats those itself.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "cmd/value_format.h"
#include "text/strings.h"

namespace cmd {

// Only Path and Tags lines, and the Entity Links and Download URL sections, are skipped when their
// value is empty. Every other line is always printed.
void printResourceDetail(const api::ResourceWithURLResponse& r, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", r.id);
  d.line("Name:        ", r.originalName);
  // Shows both forms of the size. For example, a fileSize of 2048 prints the humanFileSize text
  // followed by " (2048 bytes)".
  out << "Size:        " << humanFileSize(r.fileSize) << " (" << r.fileSize << " bytes)\n";
  d.line("Type:        ", r.mimeType);
  d.lineIfSet("Path:        ", r.path);
  d.line("Status:      ", r.processingStatus);
  out << "Uploaded:    " << formatDateTime(r.uploadedAt) << '\n';
  out << "Created:     " << formatDateTime(r.createdAt) << '\n';
  out << "Updated:     " << formatDateTime(r.updatedAt) << '\n';
  if (!r.tags.empty()) d.line("Tags:        ", text::Join(r.tags, ", "));
  if (!r.entityLinks.empty()) {
    out << "\nEntity Links:\n";
    for (const api::EntityLinkResponse& link : r.entityLinks) {
      // Each link prints as "type/id", with both parts passed through d.text on their own.
      out << "  - " << d.text(link.entityType) << '/' << d.text(link.entityId) << '\n';
    }
  }
  d.metadata(r.metadata);
  if (!r.presignedUrl.empty()) out << "\nDownload URL:\n  " << d.text(r.presignedUrl) << '\n';
}

namespace {

// A resource has no document form: -o apply prints the view as well.
util::Status runDescribeResource(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The argument goes straight to GetResource without a resolve lookup, so an ID prefix is not
  // expanded here.
  auto resource = client->GetResource(args[0]);
  if (!resource) return util::wrap("failed to get resource", resource.error());
  const term::Output out = outputOf(command);
  printResourceDetail(*resource, out.stream, out.terminal);
  return {};
}

}  // namespace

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
  // ExactArgs(1) is what makes args[0] safe to read in runDescribeResource.
  c->args = cli::ExactArgs(1);
  c->run = runDescribeResource;
  return c;
}

}  // namespace cmd
