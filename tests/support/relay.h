#pragma once

// The scaffolding shared by the test fronts that sit between a client and a
// server on loopback: a port of its own, a thread per accepted connection,
// a way to the server, and reads that end when the relay is torn down, so
// no connection thread outlives it. What a front does with a connection (pass
// it on rewritten, or lose a reply on purpose) is the behaviour it hands in.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class Relay {
 public:
  // Serves one accepted connection; the relay closes it on return.
  using Serve = std::function<void(Relay& relay, int client)>;

  // `who` names the front in the error thrown when no port can be had.
  Relay(int upstreamPort, Serve serve, std::string_view who);
  // Serves what arrives on a socket already listening (its port `port`),
  // which the relay takes over; `serve` picks the server itself.
  Relay(int listenFd, int port, Serve serve);
  // Wakes every connection thread's wait and joins them all.
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return port_; }

  // A new connection to the server, or -1.
  int connectUpstream() const;
  // Appends what `fd` has to `into`, waiting for at least one byte; false
  // once the peer has closed, the read failed or the relay is going away.
  bool receive(int fd, std::string& into) const;
  // Copies bytes both ways between the client and the server until the
  // server is done with the connection. The client finishing its request
  // early (half-close) must not cut the reply short.
  void pump(int client, int upstream) const;

 private:
  void acceptLoop();

  int upstreamPort_;
  Serve serve_;
  int listenFd_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  // A connection's thread, and whether it has finished. Finished ones are
  // joined as new connections come: a long measurement makes tens of
  // thousands, more threads than a process may keep.
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::vector<Connection> connections_;
};

}  // namespace testing_support
