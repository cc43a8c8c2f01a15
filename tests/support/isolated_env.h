#pragma once

// Environment guards that keep the machine running the tests out of what the
// code under test reads in this process: the variables are cleared for the
// guard's lifetime.

#include "support/env_guard.h"
#include "support/temp_home.h"

namespace testing_support {

// For a client built by a test: nothing may redirect it (QV_API_URL) or
// replace its credential (QV_TOKEN_FILE, QV_AUTH_TOKEN).
class ClientEnv : public EnvGuard {
 public:
  ClientEnv();
};

// For code that loads the configuration: HOME is `home`, and every variable
// the configuration and the client read is cleared.
class HomeEnv : public EnvGuard {
 public:
  explicit HomeEnv(const TempHome& home);
};

}  // namespace testing_support
