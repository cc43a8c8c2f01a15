#pragma once

#include <span>

#include "util/embedded_file.h"

namespace cli::detail {

// The completion script templates of the `completion/` folder built into the
// program, by file name: bash.sh, zsh.zsh, fish.fish, powershell.ps1.
std::span<const util::EmbeddedFile> completionScripts();

}  // namespace cli::detail
