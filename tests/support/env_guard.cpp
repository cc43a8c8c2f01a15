/*
 * Records each variable's value before the guard first changes it, and puts every recorded one
 * back, set or unset, when the guard is destroyed.
 */
#include "support/env_guard.h"

#include <algorithm>
#include <cstdlib>

namespace testing_support {

EnvGuard::~EnvGuard() {
  // Restore in reverse so a variable touched twice ends at its first value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void EnvGuard::remember(const std::string& name) {
  // Only the first touch is saved, so the destructor restores the value from before the guard
  // rather than one the guard set in between.
  bool known = std::any_of(saved_.begin(), saved_.end(), [&](const auto& s) { return s.first == name; });
  if (known) return;
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

}  // namespace testing_support
