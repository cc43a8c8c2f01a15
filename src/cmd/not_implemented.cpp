#include "cmd/commands.h"

namespace cmd {

// Every command is in the tree from the start so help, aliases and argument
// rules are complete; the ones whose behaviour is still to come fail plainly.
util::Status notImplemented(cli::Command&, const cli::Args&) {
  return util::fail("not implemented yet");
}

}  // namespace cmd
