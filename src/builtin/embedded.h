#pragma once

#include <span>

#include "util/embedded_file.h"

namespace builtin {

// The skill texts built into the program, one markdown file per skill, named
// after the skill ("qv-cli.md").
std::span<const util::EmbeddedFile> embeddedTexts();

}  // namespace builtin
