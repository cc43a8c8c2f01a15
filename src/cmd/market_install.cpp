#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apply/apply_yaml.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/market.h"
#include "market/registry.h"
#include "text/terminal_safe.h"
#include "term/tty.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "util/quote.h"

namespace cmd {
namespace {

bool isEmptyDocument(const apply::yamlResource& r) {
  return r.apiVersion.empty() && r.kind.empty() && r.metadata.id.empty() && !r.metadata.tags && r.spec.isNull();
}

// A package file read as the one resource document it must be. Agent
// packages are later handed to `qv apply -f` as they are, so a second
// document, another kind or a metadata.id (which turns the create into an
// update of one of the user's own resources) would let the registry do
// more than install what the user asked for.
util::Result<apply::yamlResource> readPackage(std::string_view type, std::string_view kind, const std::string& bytes) {
  auto documents = apply::readYAMLDocuments(bytes);
  if (!documents)
    return util::fail(fmt::format("failed to parse {} YAML: {}", type, term::ErrorText(documents.error().message)));
  std::erase_if(*documents, isEmptyDocument);
  auto invalid = [&](std::string_view why) { return util::fail(fmt::format("invalid {} package: {}", type, why)); };
  if (documents->size() != 1) return invalid(fmt::format("expected one document, found {}", documents->size()));
  apply::yamlResource& document = documents->front();
  if (document.kind != kind)
    return invalid(fmt::format("kind is {}, expected {}", util::quote(document.kind), kind));
  if (document.apiVersion != "qv/v1")
    return invalid(fmt::format("apiVersion is {}, expected qv/v1", util::quote(document.apiVersion)));
  if (!document.metadata.id.empty()) return invalid("metadata.id is set, so it would change an existing resource");
  return std::move(document);
}

struct Package {
  std::string bytes;
  apply::yamlResource document;
};

util::Result<Package> fetchPackage(std::string_view type, std::string_view kind, std::string_view name,
                                   std::ostream& out) {
  out << fmt::format("Fetching {} {} from community registry...\n", type, util::quote(name));
  auto bytes = market::fetchPackageYAML(type, name);
  if (!bytes) return std::unexpected(bytes.error());
  auto document = readPackage(type, kind, *bytes);
  if (!document) return std::unexpected(document.error());
  return Package{std::move(*bytes), std::move(*document)};
}

// The text items of a list; anything else in it is dropped.
std::vector<std::string> textItems(const apply::YamlValue& spec, std::string_view key) {
  std::vector<std::string> texts;
  const apply::YamlValue* list = spec.find(key);
  if (list == nullptr || !list->isList()) return texts;
  for (const apply::YamlValue& item : list->items)
    if (item.isText()) texts.push_back(item.text);
  return texts;
}

// Only a refusal by the service itself means the skill is there already; a
// transport error whose text happens to hold "409" (a port, an address) is
// a failure like any other.
bool alreadyExists(const util::Error& error) {
  const std::string& message = error.message;
  return message.starts_with("API error: ") && (message.contains("409") || message.contains("conflict") ||
                                                message.contains("already exists"));
}

util::Status installSkill(const cli::Command& command, std::string_view name, term::Output output) {
  std::ostream& out = output.stream;
  auto package = fetchPackage("skill", "Skill", name, out);
  if (!package) return std::unexpected(package.error());
  const apply::YamlValue& spec = package->document.spec;
  api::CreateSkillRequest request;
  request.name = apply::specString(spec, "name").value_or("");
  request.description = apply::specString(spec, "description").value_or("");
  request.content = apply::specString(spec, "content").value_or("");
  request.tags = textItems(spec, "tags");
  if (request.name.empty() || request.content.empty()) return util::fail("invalid skill YAML: missing name or content");

  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto created = client->CreateSkill(request);
  if (!created) {
    if (alreadyExists(created.error())) {
      out << fmt::format("Skill {} already exists in your workspace. Use 'qv describe skill {}' to view it.\n",
                         util::quote(name), name);
      return {};
    }
    return util::fail("failed to install skill: " + term::ErrorText(created.error().message));
  }
  out << fmt::format("Installed skill {} ({})\n", util::quote(created->name), text::DisplayText(created->id, output.terminal));
  return {};
}

util::Status installPrompt(const cli::Command& command, std::string_view name, term::Output output) {
  std::ostream& out = output.stream;
  auto package = fetchPackage("prompt", "Prompt", name, out);
  if (!package) return std::unexpected(package.error());
  const apply::YamlValue& spec = package->document.spec;
  api::CreatePromptRequest request;
  request.label = apply::specString(spec, "label").value_or("");
  request.template_ = apply::specString(spec, "template").value_or("");
  request.tags = textItems(spec, "tags");
  if (request.label.empty() || request.template_.empty())
    return util::fail("invalid prompt YAML: missing label or template");

  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto created = client->CreatePrompt(request);
  if (!created) return util::fail("failed to install prompt: " + term::ErrorText(created.error().message));
  out << fmt::format("Installed prompt {} ({})\n", util::quote(created->label), text::DisplayText(created->id, output.terminal));
  return {};
}

// Creates `path` for the user alone. The folder is shared with every user of
// the machine, so whatever sits at the path already may have been planted: a
// link would send the package onto one of the user's own files, another
// user's file could be read or changed by its owner. Only a regular file of
// the user's own is replaced, by removing it first so that the new file is
// again created fresh (removing a hard link leaves its target untouched).
util::Status writePrivateFile(const std::string& path, std::string_view bytes) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, 0600);
  if (fd < 0 && errno == EEXIST) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(fileio::SysError("lstat", path, errno));
    if (!S_ISREG(st.st_mode)) return util::fail(fmt::format("{} exists and is not a regular file", path));
    if (st.st_uid != ::geteuid()) return util::fail(fmt::format("{} exists and belongs to another user", path));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(fileio::SysError("remove", path, errno));
    fd = ::open(path.c_str(), kFlags, 0600);
  }
  if (fd < 0) return std::unexpected(fileio::SysError("open", path, errno));

  util::Status written = fileio::WriteAll(fd, bytes);
  if (!written) written = util::wrap("write " + path, written.error());
  if (::close(fd) != 0 && written) written = std::unexpected(fileio::SysError("close", path, errno));
  // A half-written package must not be applied later.
  if (!written) ::unlink(path.c_str());
  return written;
}

util::Status installAgent(const cli::Command&, std::string_view name, term::Output output) {
  std::ostream& out = output.stream;
  auto package = fetchPackage("agent", "Agent", name, out);
  if (!package) return std::unexpected(package.error());
  if (apply::specString(package->document.spec, "name").value_or("").empty())
    return util::fail("invalid agent YAML: missing name");

  const std::string path = fmt::format("/tmp/qv-market-{}.yaml", name);
  out << fmt::format("Agent installation requires 'qv apply'. Saving to {}...\n", path);
  if (auto written = writePrivateFile(path, package->bytes); !written)
    return util::wrap("failed to write temp file", written.error());
  out << fmt::format("Run: qv apply -f {}\n", path);
  return {};
}

util::Status runMarketInstall(cli::Command& command, const cli::Args& args) {
  const std::string& type = args[0];
  const std::string& name = args[1];
  using Installer = util::Status (*)(const cli::Command&, std::string_view, term::Output);
  Installer install = nullptr;
  if (type == "skill") install = installSkill;
  if (type == "prompt") install = installPrompt;
  if (type == "agent") install = installAgent;
  if (install == nullptr)
    return util::fail(fmt::format("unsupported install type {} (supported: skill, prompt, agent)", util::quote(type)));
  // The name becomes part of a URL and, for agents, of a file name.
  if (auto valid = market::validatePackageName(name); !valid) return valid;
  // Each line is out before the next request: an install cut short still
  // shows what it did.
  const term::Output out = outputOf(command);
  out.stream << std::unitbuf;
  return install(command, name, out);
}

}  // namespace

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
  c->run = runMarketInstall;
  return c;
}

}  // namespace cmd
