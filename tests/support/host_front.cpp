/*
 * Listens on a chosen loopback address and gives each accepted client to a handler that reads the
 * request head, picks an upstream port by the Host name and passes the connection to it.
 * FrontsOnOnePort retries until two addresses share one port.
 */
#include "support/host_front.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "support/loopback.h"
#include "support/relay.h"

namespace testing_support {

namespace {

// The Host header's name, in lower case and without the port; empty
// without one.
std::string hostOf(std::string_view head) {
  std::string_view value = headerField(head, "Host");
  // rfind(':') cuts off the port; with no port, npos keeps the whole value, so "Service.Test:8080"
  // and "service.test" both give "service.test".
  std::string host(value.substr(0, value.rfind(':')));
  for (char& c : host) c = char(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

}  // namespace

HostFront::HostFront(const std::string& address, int port, std::map<std::string, int> upstreams) : port_(port) {
  int fd = listenLoopbackAt(address.c_str(), port_);
  if (fd < 0) throw std::runtime_error("host front: cannot listen on " + address + ":" + std::to_string(port));
  relay_ = std::make_unique<Relay>(fd, port_, [upstreams = std::move(upstreams)](Relay& relay, int client) {
    std::string head;
    // The whole head is read before routing because the Host field may arrive in a later piece;
    // past 64 KiB without a blank line, or when reading fails, the client is dropped.
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > 65536 || !relay.receive(client, head)) return;
    }
    auto route = upstreams.find(hostOf(head));
    if (route == upstreams.end()) route = upstreams.find("");
    if (route == upstreams.end()) return;
    int upstream = connectLoopback(route->second);
    if (upstream < 0) return;
    // The head was already read from the client, so it is written to the upstream before pump
    // takes the connection.
    if (writeAll(upstream, head)) relay.pump(client, upstream);
    ::close(upstream);
  });
}

HostFront::~HostFront() = default;

std::vector<std::unique_ptr<HostFront>> FrontsOnOnePort(const std::string& first, int firstUpstream,
                                                        const std::string& second, int secondUpstream) {
  std::vector<std::unique_ptr<HostFront>> fronts;
  // Each try puts the first front on a free port and the second on that same port; if that port is
  // taken on the second address, its constructor throws and a new port is tried, up to 20 times.
  for (int tries = 0; fronts.size() < 2 && tries < 20; ++tries) {
    fronts.clear();
    fronts.push_back(std::make_unique<HostFront>(first, 0, std::map<std::string, int>{{"", firstUpstream}}));
    try {
      fronts.push_back(
          std::make_unique<HostFront>(second, fronts[0]->port(), std::map<std::string, int>{{"", secondUpstream}}));
    } catch (const std::runtime_error&) {
    }
  }
  if (fronts.size() < 2) fronts.clear();
  return fronts;
}

}  // namespace testing_support
