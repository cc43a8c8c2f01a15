#pragma once

#include <string>

namespace config {

// The context named by the root's --context flag, stored once before any
// command runs. While it is set, environment overrides of single fields
// (QV_API_URL, QV_TOKEN, ...) are ignored: an explicit choice wins.
void SetContextOverride(std::string name);
const std::string& ContextOverride();
bool IsExplicitContext();

}  // namespace config
