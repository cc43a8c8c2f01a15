/*
 * Implements `qv market show <type> <name>`. It checks the type and the name, looks the package up
 * in the market registry, and prints the package's metadata and an install line. If a non-empty
 * read-me is fetched, it prints that too. Every value taken from the registry goes through
 * text::DisplayText, together with whether standard output is a terminal. The text is built in one
 * string and written once, so a failed check or lookup prints nothing.
 */
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/market.h"
#include "market/registry.h"
#include "text/strings.h"
#include "text/terminal_safe.h"
#include "util/quote.h"

namespace cmd {

util::Status runMarketShow(cli::Command& command, const cli::Args& args) {
  const std::string& type = args[0];
  const std::string& name = args[1];
  if (!market::isPackageType(type)) {
    return util::fail(fmt::format("invalid type {} (valid: skill, prompt, agent, bundle)", util::quote(type)));
  }
  // A failed name check returns that check's own status unchanged.
  if (auto valid = market::validatePackageName(name); !valid) return valid;
  auto entry = market::findPackage(type, name);
  // A lookup failure passes the registry's error through as it is.
  if (!entry) return std::unexpected(entry.error());

  const bool toTerminal = outputOf(command).terminal;
  auto shown = [&](const std::string& text) { return text::DisplayText(text, toTerminal); };
  std::string out = fmt::format("Name:        {}\nType:        {}\nDescription: {}\nAuthor:      {}\nCategory:    {}\n",
                                shown(entry->name), type, shown(entry->description), shown(entry->author),
                                shown(entry->category));
  if (!entry->tags.empty()) out += fmt::format("Tags:        {}\n", shown(text::Join(entry->tags, ", ")));
  // The install hint uses the type and name as typed, not entry->name.
  out += fmt::format("Added:       {}\n\nInstall:     qv market install {} {}\n", shown(entry->added), type, name);
  // The read-me is optional: a package without one shows its metadata alone.
  if (auto readme = market::fetchPackageReadme(type, name); readme && !readme->empty()) {
    out += fmt::format("\n---\n\n{}\n", shown(*readme));
  }
  command.out() << out;
  return {};
}

std::unique_ptr<cli::Command> newMarketShowCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "show <type> <name>";
  c->shortText = "Show details of a community package";
  c->longText =
      "Show detailed information about a community package including\n"
      "its README and metadata.\n"
      "\n"
      "Examples:\n"
      "  qv market show skill code-reviewer\n"
      "  qv market show prompt standup-summary";
  c->args = cli::ExactArgs(2);
  // runMarketShow reads args[0] and args[1] directly and relies on this two-argument rule.
  c->run = runMarketShow;
  return c;
}

}  // namespace cmd
