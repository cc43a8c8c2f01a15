// A fake service and a client of it that the test run's environment cannot
// redirect: the variables a client reads (QV_API_URL, QV_TOKEN_FILE,
// QV_AUTH_TOKEN) are cleared before the client is built and for the object's
// lifetime. The one copy of this set-up, for the
// endpoint tables and the tests of command helpers alike.
#pragma once

#include <string>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/temp_home.h"

namespace testing_support {

class ServiceClient {
 private:
  ClientEnv env_;  // first: cleared before the client reads anything

 public:
  explicit ServiceClient(const std::string& token = "test-token") : client(api::NewClient(service.url(), token)) {}

  FakeService service;
  api::Client client;
};

// A fake service and a home whose configuration is logged in to it, for code
// that loads the configuration and builds its own client. Every variable the
// configuration and the client read is cleared.
class LoggedInHome {
 public:
  LoggedInHome() {
    home.write(".config/qv/config.yaml", "current-context: test\ncontexts:\n  - name: test\n    context:\n"
                                         "      api_url: " + service.url() + "\n      token: test-token\n");
  }

  FakeService service;
  TempHome home;

 private:
  HomeEnv env_{home};
};

}  // namespace testing_support
