#pragma once

// Plain sockets on 127.0.0.1 for the test servers that speak HTTP by hand.

#include <string_view>

namespace testing_support {

// A listening socket on a free loopback port, which is stored in `port`;
// -1 when none could be made.
int listenLoopback(int& port);
// A connection to the loopback port, or -1.
int connectLoopback(int port);
// Sends all of `data`; false when the peer is gone.
bool writeAll(int fd, std::string_view data);
// A listening socket on another loopback address ("127.0.0.2"), at `port`
// or, when it is 0, a free one, which is stored in `port`; -1 when none
// could be made. Two servers may then share one port on two addresses.
int listenLoopbackAt(const char* address, int& port);
// The value of the header field `name` (any case) in a request head, less
// the blanks before it; empty without one.
std::string_view headerField(std::string_view head, std::string_view name);

}  // namespace testing_support
