#pragma once

#include <string>
#include <string_view>

#include "support/relay.h"

namespace testing_support {

// The HTTP server library refuses a request target with a second "?" in its
// query (legal, and what a client sends when it puts text into a query
// unescaped) and hides the request line from handlers. So the fake service
// listens through this relay: it copies each connection to the server, after
// escaping the extra "?" in the request line and handing the target exactly
// as sent in a header of its own.
class TargetRelay {
 public:
  // Header carrying the original target, hex-encoded.
  static constexpr std::string_view kHeader = "X-Fake-Service-Raw-Target";

  explicit TargetRelay(int upstreamPort);
  ~TargetRelay();
  TargetRelay(const TargetRelay&) = delete;
  TargetRelay& operator=(const TargetRelay&) = delete;

  int port() const { return relay_.port(); }

  // The original target from the header's value; false, leaving `target`
  // alone, when the value is malformed.
  static bool decodeTarget(std::string_view hex, std::string& target);
  // The request head with the request line adjusted and the header added.
  static std::string rewriteHead(const std::string& head);

 private:
  static void serve(Relay& relay, int client);

  Relay relay_;
};

}  // namespace testing_support
