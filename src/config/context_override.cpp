#include "config/context_override.h"

#include <utility>

namespace config {
namespace {

std::string& overrideName() {
  static std::string name;
  return name;
}

}  // namespace

void SetContextOverride(std::string name) { overrideName() = std::move(name); }

const std::string& ContextOverride() { return overrideName(); }

bool IsExplicitContext() { return !overrideName().empty(); }

}  // namespace config
