#pragma once

#include <span>

#include "util/embedded_file.h"

namespace cmd {

// The bodies of the completion scripts' value listers in the `completion/`
// folder built into the program, by file name.
std::span<const util::EmbeddedFile> completionListers();

}  // namespace cmd
