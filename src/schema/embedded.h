#pragma once

#include <span>

#include "util/embedded_file.h"

namespace schema {

// The files of the `schemas/` folder built into the program, by file name.
std::span<const util::EmbeddedFile> embeddedFiles();

}  // namespace schema
