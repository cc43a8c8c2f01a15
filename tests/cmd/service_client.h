// Service clients pointed at a fake service, for tests of command helpers.
// Every variable the code under test reads and the --context override are
// cleared for the test's lifetime, so nothing of the machine running the
// tests leaks into the requests.
#pragma once

#include <string>

#include "support/service_client.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/temp_home.h"

namespace cmd_testing {

using testing_support::ServiceClient;

// A fake service and a home whose configuration is logged in to it, for
// code that builds its own client through cmd::getClient. Every variable the
// configuration and the client read is cleared.
class LoggedInHome {
 public:
  LoggedInHome() {
    home.write(".config/qv/config.yaml", "current-context: test\ncontexts:\n  - name: test\n    context:\n"
                                         "      api_url: " + service.url() + "\n      token: test-token\n");
  }

  testing_support::FakeService service;
  testing_support::TempHome home;

 private:
  testing_support::HomeEnv env_{home};
};

}  // namespace cmd_testing
