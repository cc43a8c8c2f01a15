// What a client sent, in the form tests compare: method, raw target, body.
#pragma once

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_service.h"

namespace testing_support {

struct Sent {
  std::string method;
  std::string target;
  std::string body;

  friend bool operator==(const Sent& a, const Sent& b) {
    return std::tie(a.method, a.target, a.body) == std::tie(b.method, b.target, b.body);
  }
  friend void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.method << " " << s.target;
    if (!s.body.empty()) *os << " " << s.body;
  }
};

// Every request so far; with `changesOnly`, the GET requests (lookups) are
// left out.
inline std::vector<Sent> sentRequests(const FakeService& service, bool changesOnly = false) {
  std::vector<Sent> out;
  for (const auto& request : service.requests())
    if (!changesOnly || request.method != "GET") out.push_back({request.method, request.target, request.body});
  return out;
}

}  // namespace testing_support
