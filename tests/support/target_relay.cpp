#include "support/target_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "support/loopback.h"

namespace testing_support {

namespace {

// Longest request line the relay waits for before giving up on finding one.
constexpr std::size_t kMaxRequestLine = 1 << 20;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TargetRelay::TargetRelay(int upstreamPort) : upstreamPort_(upstreamPort) {
  listenFd_ = listenLoopback(port_);
  if (listenFd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error("fake service: cannot listen on a loopback port");
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TargetRelay::~TargetRelay() {
  // Closing the write end wakes every poll below for good.
  ::close(wake_[1]);
  acceptor_.join();
  std::vector<std::thread> relays;
  {
    std::lock_guard lock(mu_);
    relays.swap(relays_);
  }
  for (auto& t : relays) t.join();
  ::close(wake_[0]);
  ::close(listenFd_);
}

void TargetRelay::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    relays_.emplace_back([this, client] { relay(client); });
  }
}

bool TargetRelay::decodeTarget(std::string_view hex, std::string& target) {
  if (hex.size() % 2 != 0) return false;
  std::string decoded;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]);
    int lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    decoded += static_cast<char>(hi * 16 + lo);
  }
  target = std::move(decoded);
  return true;
}

std::string TargetRelay::rewriteHead(const std::string& head) {
  auto eol = head.find("\r\n");
  if (eol == std::string::npos) return head;
  std::string line = head.substr(0, eol);
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  if (first == std::string::npos || last <= first) return head;
  std::string target = line.substr(first + 1, last - first - 1);
  std::string adjusted;
  bool inQuery = false;
  for (char c : target) {
    if (c == '?' && inQuery) {
      adjusted += "%3F";
      continue;
    }
    inQuery = inQuery || c == '?';
    adjusted += c;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : target) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return line.substr(0, first + 1) + adjusted + line.substr(last) + "\r\n" + std::string(kHeader) + ": " + hex +
         head.substr(eol);
}

void TargetRelay::relay(int client) {
  int upstream = -1;
  auto finish = [&] {
    if (upstream >= 0) ::close(upstream);
    ::close(client);
  };

  std::string head;
  while (head.find("\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestLine) return finish();
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return finish();
    if (fds[1].revents) return finish();
    if (!fds[0].revents) continue;
    char buf[16384];
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return finish();
    head.append(buf, static_cast<std::size_t>(n));
  }
  upstream = connectLoopback(upstreamPort_);
  if (upstream < 0) return finish();
  std::string rewritten = rewriteHead(head);
  if (!writeAll(upstream, rewritten)) return finish();

  // Copy both ways until the server is done with the connection. The client
  // finishing its request early (half-close) must not cut the reply short.
  bool clientOpen = true;
  for (;;) {
    pollfd fds[3] = {{upstream, POLLIN, 0}, {wake_[0], POLLIN, 0}, {clientOpen ? client : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    char buf[65536];
    if (fds[2].revents) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n > 0) {
        if (!writeAll(upstream, std::string_view(buf, static_cast<std::size_t>(n)))) break;
      } else if (n == 0 || errno != EINTR) {
        clientOpen = false;
        ::shutdown(upstream, SHUT_WR);
      }
    }
    if (fds[0].revents) {
      ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
      if (n > 0) {
        if (!writeAll(client, std::string_view(buf, static_cast<std::size_t>(n)))) break;
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  finish();
}

}  // namespace testing_support
