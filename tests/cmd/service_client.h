// Service clients pointed at a fake service, for tests of command helpers.
// Every variable the code under test reads is cleared for the test's
// lifetime, so nothing of the machine running the
// tests leaks into the requests.
#pragma once

#include <string>

#include "support/service_client.h"

namespace cmd_testing {

using testing_support::LoggedInHome;
using testing_support::ServiceClient;

}  // namespace cmd_testing
