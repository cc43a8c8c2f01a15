/*
 * Pairs a command's output and error streams with whether each is a real terminal, and ends
 * commands that partly failed by printing one error line and returning an error already marked
 * reported.
 */
#include "cmd/command_output.h"

#include <ostream>

#include "cli/standard_streams.h"
#include "text/strings.h"
#include "text/terminal_safe.h"

namespace cmd {

term::Output outputOf(const cli::Command& command) {
  std::ostream& out = command.out();
  return {out, cli::IsStandardOutput(out) && term::StdoutIsTerminal()};
}

term::Output errorOutputOf(const cli::Command& command) {
  std::ostream& err = command.err();
  return {err, cli::IsStandardError(err) && term::StderrIsTerminal()};
}

util::Status partialFailure(const cli::Command& command, const std::string& what) {
  // Standard output is flushed first so what the command already printed appears before the error
  // line.
  command.out().flush();
  command.err() << "Error: " << text::DisplayText(what, errorOutputOf(command).terminal) << '\n';
  command.err().flush();
  util::Error error{what};
  error.reported = true;
  return std::unexpected(std::move(error));
}

util::Status partialFailure(const cli::Command& command, const std::vector<util::Error>& unread) {
  // An empty list of failures means the command succeeded.
  if (unread.empty()) return {};
  std::vector<std::string> messages;
  for (const util::Error& error : unread) messages.push_back(error.message);
  return partialFailure(command, text::Join(messages, "; "));
}

}  // namespace cmd
