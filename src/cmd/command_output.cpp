#include "cmd/command_output.h"

#include <ostream>

#include "cli/standard_streams.h"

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
  command.out().flush();
  command.err() << "Error: " << what << '\n';
  command.err().flush();
  util::Error error{what};
  error.reported = true;
  return std::unexpected(std::move(error));
}

}  // namespace cmd
