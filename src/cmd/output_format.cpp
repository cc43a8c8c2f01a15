/*
 * Backs the shared -o/--output flag. outputFormat finds its value by walking from a command up
 * through its parents' persistent flags. refuseUnknownOutputFormats wraps each runnable child's
 * handler, so checkOutputFormat can reject a value before the real handler runs. An empty value
 * passes everywhere, and "apply" passes only for children that can print documents.
 */
#include "cmd/output_format.h"

#include <algorithm>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "util/quote.h"

namespace cmd {

namespace {
constexpr const char* outputFlagName = "output";

util::Status checkOutputFormat(cli::Command& command, bool documents) {
  const std::string format = outputFormat(command);
  // For example, "-o apply" passes for a document child, while "-o yaml" fails for every child.
  if (format.empty() || (documents && format == "apply")) return {};
  // The two messages differ: a document child names apply as the one choice, and any other child
  // is told to drop -o.
  if (documents)
    return util::fail(fmt::format("unknown output format {}: {} knows -o apply (the documents qv apply reads); "
                                  "leave -o out for its usual output",
                                  util::quote(format), command.commandPath()));
  return util::fail(fmt::format("unknown output format {}: {} has no document form and no other output to "
                                "choose; leave -o out",
                                util::quote(format), command.commandPath()));
}
}  // namespace

void addOutputFlag(cli::FlagSet& flags) {
  flags.String(outputFlagName, "o", "", "Output format: \"apply\" for qv-apply-compatible output");
}

std::string outputFormat(cli::Command& command) {
  // Walk up instead of using lookupFlag: a command outside get and describe
  // simply has no output format, which is not a programming error here.
  for (cli::Command* c = &command; c != nullptr; c = c->parent()) {
    // The nearest command that defines the flag wins, and its value is returned even if it is
    // empty.
    if (const cli::Flag* flag = c->persistentFlags().find(outputFlagName)) return flag->stringValue;
  }
  return {};
}

bool isApplyOutput(cli::Command& command) { return outputFormat(command) == "apply"; }

void refuseUnknownOutputFormats(cli::Command& group, std::span<const std::string_view> withoutDocuments) {
  for (const auto& child : group.commands()) {
    if (!child->runnable()) continue;
    // A child named in withoutDocuments gets documents=false, so "apply" is refused for it too.
    const bool documents = std::ranges::find(withoutDocuments, child->name()) == withoutDocuments.end();
    // The old handler is moved into the closure. Wrapping the same group twice nests the checks
    // rather than replacing them.
    child->run = [documents, run = std::move(child->run)](cli::Command& command, const cli::Args& args) {
      if (auto status = checkOutputFormat(command, documents); !status) return status;
      return run(command, args);
    };
  }
}

term::Output listMessageOutputOf(cli::Command& command) {
  return isApplyOutput(command) ? errorOutputOf(command) : outputOf(command);
}

}  // namespace cmd
