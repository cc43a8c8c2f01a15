// Service clients pointed at a fake service, for tests of command helpers.
// The variables a client reads and the --context override are cleared for
// the test's lifetime, so nothing of the machine running the tests leaks
// into the requests.
#pragma once

#include <string>

#include "api/client.h"
#include "config/context_override.h"
#include "support/env_guard.h"
#include "support/fake_service.h"
#include "support/temp_home.h"

namespace cmd_testing {

class ServiceClient {
 public:
  ServiceClient() {
    for (const char* name : {"QV_API_URL", "QV_TOKEN_FILE", "QV_AUTH_TOKEN"}) env_.unset(name);
    config::SetContextOverride("");
    client = api::NewClient(service.url(), "test-token");
  }
  ~ServiceClient() { config::SetContextOverride(""); }

  testing_support::FakeService service;
  api::Client client;

 private:
  testing_support::EnvGuard env_;
};

// A fake service and a home whose configuration is logged in to it, for
// code that builds its own client through cmd::getClient. Every variable the
// configuration and the client read is cleared.
class LoggedInHome {
 public:
  LoggedInHome() {
    env_.set("HOME", home.path().string());
    for (const char* name :
         {"QV_CONTEXT", "QV_API_URL", "QV_API_KEY", "QV_TOKEN", "QV_AUTH_TOKEN", "QV_TOKEN_FILE"})
      env_.unset(name);
    config::SetContextOverride("");
    home.write(".config/qv/config.yaml", "current-context: test\ncontexts:\n  - name: test\n    context:\n"
                                         "      api_url: " + service.url() + "\n      token: test-token\n");
  }
  ~LoggedInHome() { config::SetContextOverride(""); }

  testing_support::FakeService service;
  testing_support::TempHome home;

 private:
  testing_support::EnvGuard env_;
};

}  // namespace cmd_testing
