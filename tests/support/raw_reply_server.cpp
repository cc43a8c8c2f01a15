/*
 * Accepts loopback connections on its own thread, reads each request's head and Content-Length
 * body, writes the fixed reply bytes and closes the connection, counting each one.
 */
#include "support/raw_reply_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "support/loopback.h"

namespace testing_support {
namespace {

// The Content-Length of a request head, or 0.
std::size_t contentLength(std::string_view head) {
  return std::strtoull(std::string(headerField(head, "Content-Length")).c_str(), nullptr, 10);
}

}  // namespace

RawReplyServer::RawReplyServer(std::string reply) : reply_(std::move(reply)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding port 0 lets the system choose a free port, which getsockname then reads back.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawReplyServer::~RawReplyServer() {
  // Wakes the blocked accept, which then fails and ends the loop.
  ::shutdown(listenFd_, SHUT_RDWR);
  thread_.join();
  ::close(listenFd_);
}

std::string RawReplyServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RawReplyServer::serve() {
  for (;;) {
    // Any accept failure other than an interrupt, such as the one shutdown causes, ends the
    // thread.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    bool complete = false;
    while (!complete) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // A peer that closes or fails before its request is whole gets no reply, but its connection
      // is still counted.
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos) headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        // With the head ending at index 100 and Content-Length 5, the request is whole at 109
        // bytes: 100, plus 4 for the blank line, plus 5. A missing or unreadable length counts as
        // 0.
        complete = received.size() >= headEnd + 4 + contentLength(std::string_view(received).substr(0, headEnd));
      }
    }
    if (complete) writeAll(fd, reply_);
    ++connections_;
    // The request was read whole, so closing sends an orderly end of stream
    // after the reply rather than a reset.
    ::close(fd);
  }
}

}  // namespace testing_support
