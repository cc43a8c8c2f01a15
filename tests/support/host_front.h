#pragma once

// Servers that only their address or their name tells apart: a front on a
// loopback address and port of the test's choosing that passes each
// connection to the fake service its Host header names. Two fronts on one
// port of 127.0.0.2 and 127.0.0.3 are two servers on this machine; one
// front answering two names (resolved through a test hosts file) is a pair
// of servers behind one address.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class Relay;

class HostFront {
 public:
  // Listens on `address` at `port` (0 for a free one) and passes a request
  // for host `name` (without its port) to the loopback port
  // `upstreams[name]`, and any other to `upstreams[""]`; a host it has no
  // port for loses its connection. Throws when it cannot listen.
  HostFront(const std::string& address, int port, std::map<std::string, int> upstreams);
  ~HostFront();
  HostFront(const HostFront&) = delete;
  HostFront& operator=(const HostFront&) = delete;

  int port() const { return port_; }

 private:
  int port_ = 0;
  std::unique_ptr<Relay> relay_;
};

// Two fronts on one port of `first` and `second` (the first free one both
// have), passing every request to the loopback ports `firstUpstream` and
// `secondUpstream`: two servers on this machine. Empty when no port was
// free on both.
std::vector<std::unique_ptr<HostFront>> FrontsOnOnePort(const std::string& first, int firstUpstream,
                                                        const std::string& second, int secondUpstream);

}  // namespace testing_support
