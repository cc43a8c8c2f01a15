#include "cmd/output_format.h"

namespace cmd {

namespace {
constexpr const char* outputFlagName = "output";
}  // namespace

void addOutputFlag(cli::FlagSet& flags) {
  flags.String(outputFlagName, "o", "", "Output format: \"apply\" for qv-apply-compatible output");
}

std::string outputFormat(cli::Command& command) {
  // Walk up instead of using lookupFlag: a command outside get and describe
  // simply has no output format, which is not a programming error here.
  for (cli::Command* c = &command; c != nullptr; c = c->parent()) {
    if (const cli::Flag* flag = c->persistentFlags().find(outputFlagName)) return flag->stringValue;
  }
  return {};
}

bool isApplyOutput(cli::Command& command) { return outputFormat(command) == "apply"; }

}  // namespace cmd
