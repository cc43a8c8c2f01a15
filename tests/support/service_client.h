// A fake service and a client of it that the test run's environment cannot
// redirect: the variables a client reads (QV_API_URL, QV_TOKEN_FILE,
// QV_AUTH_TOKEN) and the --context override are cleared before the client is
// built and for the object's lifetime. The one copy of this set-up, for the
// endpoint tables and the tests of command helpers alike.
#pragma once

#include <string>

#include "api/client.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"

namespace testing_support {

class ServiceClient {
 private:
  ClientEnv env_;  // first: cleared before the client reads anything

 public:
  explicit ServiceClient(const std::string& token = "test-token") : client(api::NewClient(service.url(), token)) {}

  FakeService service;
  api::Client client;
};

}  // namespace testing_support
