#pragma once

#include <span>

#include "util/embedded_file.h"

namespace qvsync {

// The guide a sync folder gets, guide/QVSYNC.md, built into the program.
std::span<const util::EmbeddedFile> guideFiles();

}  // namespace qvsync
