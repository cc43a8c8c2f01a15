/*
 * Lists workspace prompts or shows one of them: runGetPrompts fetches one prompt by ID when it is
 * given one argument, and otherwise lists every prompt and keeps only those carrying the --tag
 * value when that flag is set. Both paths print through the kPrompts view, pairing
 * printPromptTable with the apply printer.
 */
#include <array>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printPromptTable(std::span<const api::Prompt> prompts, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Two widths for three columns, so TAGS, the last column, is not padded and its joined list is
  // not cut.
  static constexpr std::array<std::size_t, 2> widths{36, 30};
  out << fixedWidthLine(widths, std::array<std::string, 3>{"ID", "LABEL", "TAGS"});
  for (const api::Prompt& p : prompts) {
    out << fixedWidthLine(widths, std::array{text(p.id), text(text::Truncate(p.label, 30)), text(text::Join(p.tags, ", "))});
  }
}

// Keeps the prompts that carry the tag, through the shared keepTagged helper.
std::vector<api::Prompt> filterPromptsByTag(const std::vector<api::Prompt>& prompts, std::string_view tag) {
  return keepTagged(prompts, tag);
}

namespace {

const ListView<api::Prompt> kPrompts{"prompts", "No prompts found.", printPromptTable, apply::printPromptApply};

util::Status runGetPrompts(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // One argument fetches that prompt alone; the --tag flag plays no part in this case.
  if (args.size() == 1) {
    auto prompt = client->GetPrompt(args[0]);
    // The argument is quoted in the error so an empty or spaced ID still reads clearly.
    if (!prompt) return util::wrap("failed to get prompt " + util::quote(args[0]), prompt.error());
    printOne(command, *prompt, kPrompts);
    return {};
  }
  auto prompts = client->ListPrompts();
  if (!prompts) return util::wrap("failed to list prompts", prompts.error());
  // The tag filter runs here on the fetched list, and only when --tag is non-empty; an empty
  // result then prints the view's "No prompts found." text.
  if (const std::string& tag = command.getString("tag"); !tag.empty()) *prompts = filterPromptsByTag(*prompts, tag);
  printList(command, *prompts, kPrompts);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetPromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompts [id]";
  c->aliases = {"prompt"};
  c->shortText = "List or get workspace prompts";
  c->longText =
      "List all workspace prompts, or get a specific prompt by ID.\n"
      "\n"
      "Workspace prompts are short instruction templates used in workspace sessions\n"
      "to direct AI agents. They support {{taskId}} variable substitution.\n"
      "\n"
      "Examples:\n"
      "  qv get prompts                   # list all prompts\n"
      "  qv get prompts --tag builtin     # list prompts filtered by tag\n"
      "  qv get prompt abc12345           # get a specific prompt by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetPrompts;
  // The flag has no short form and defaults to empty, which means no filtering.
  c->flags().String("tag", "", "", "Filter prompts by tag");
  return c;
}

}  // namespace cmd
