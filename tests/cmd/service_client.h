// A service client pointed at a fake service, for tests of command helpers
// that take a client. The variables a client reads and the --context
// override are cleared for the test's lifetime, so nothing of the machine
// running the tests leaks into the requests.
#pragma once

#include <string>

#include "api/client.h"
#include "config/context_override.h"
#include "support/env_guard.h"
#include "support/fake_service.h"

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

}  // namespace cmd_testing
