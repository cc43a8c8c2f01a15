#pragma once

// A loopback listener that answers every connection with bytes written
// exactly as given and then closes it: for replies no well-behaved HTTP
// server would send, such as a body cut short of its Content-Length.

#include <atomic>
#include <string>
#include <thread>

namespace testing_support {

class RawReplyServer {
 public:
  // Each request is read whole (headers and a Content-Length body) before the
  // reply is written, so the client never meets a reset while still sending.
  explicit RawReplyServer(std::string reply);
  ~RawReplyServer();
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string url() const;
  // Connections answered so far.
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::string reply_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace testing_support
