// What the completion scripts offer after --context: the names of the
// contexts in the user's configuration file, read when the user presses Tab.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::shared_ptr<const cli::ValueLister> contextNameLister();

}  // namespace cmd
