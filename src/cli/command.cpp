#include "cli/command.h"

namespace cli {

util::Status Command::execute(const Args&, std::ostream&, std::ostream&) {
  return {};
}

}  // namespace cli
