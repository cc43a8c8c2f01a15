/*
 * Each guard's constructor clears its variables through EnvGuard's unset; HomeEnv first points
 * HOME at the temporary home.
 */
#include "support/isolated_env.h"

namespace testing_support {

ClientEnv::ClientEnv() {
  for (const char* name : {"QV_API_URL", "QV_TOKEN_FILE", "QV_AUTH_TOKEN"}) unset(name);
}

HomeEnv::HomeEnv(const TempHome& home) {
  set("HOME", home.path().string());
  for (const char* name : {"QV_CONTEXT", "QV_API_URL", "QV_API_KEY", "QV_TOKEN", "QV_AUTH_TOKEN", "QV_TOKEN_FILE"}) {
    unset(name);
  }
}

}  // namespace testing_support
