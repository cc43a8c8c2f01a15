/*
 * Runs a loopback listener whose accept thread hands each connection to the supplied serve
 * callback on a thread of its own. The connection helpers wait on their socket and on a shared
 * wake pipe at the same time. The destructor closes the pipe's write end, which makes every poll
 * on the read end return. That stops the accept loop, receive and pump, so their threads can be
 * joined before the descriptors are closed.
 */
#include "support/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "support/loopback.h"

namespace testing_support {

Relay::Relay(int upstreamPort, Serve serve, std::string_view who)
    : upstreamPort_(upstreamPort), serve_(std::move(serve)) {
  listenFd_ = listenLoopback(port_);
  // pipe2 runs only once the listen has succeeded; if pipe2 fails, the listening socket is closed
  // here, because a throwing constructor never reaches the destructor.
  if (listenFd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error(std::string(who) + ": cannot listen on a loopback port");
  }
  acceptor_ = std::thread([this] { acceptLoop(); });
}

Relay::Relay(int listenFd, int port, Serve serve) : upstreamPort_(0), serve_(std::move(serve)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listenFd);
    throw std::runtime_error("relay: cannot make its wake-up pipe");
  }
  listenFd_ = listenFd;
  port_ = port;
  acceptor_ = std::thread([this] { acceptLoop(); });
}

Relay::~Relay() {
  // Closing the write end wakes every poll for good.
  ::close(wake_[1]);
  // The acceptor is joined before the swap below, so no Connection can be pushed after it and miss
  // being joined.
  acceptor_.join();
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& c : connections) c.thread.join();
  ::close(wake_[0]);
  ::close(listenFd_);
}

void Relay::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe ends the loop, including the hang-up after its write end closes;
    // nothing is ever written to the pipe.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    // done is set only after the client socket is closed, so a thread that reports done has no
    // work left and joins at once.
    std::erase_if(connections_, [](Connection& c) {
      if (!c.done->load()) return false;
      c.thread.join();
      return true;
    });
    // The flag is shared so that both the thread and its Connection record hold it, wherever the
    // vector moves the record.
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, client, done] {
                              serve_(*this, client);
                              ::close(client);
                              done->store(true);
                            }),
                            done});
  }
}

int Relay::connectUpstream() const { return connectLoopback(upstreamPort_); }

bool Relay::receive(int fd, std::string& into) const {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents) return false;
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

void Relay::pump(int client, int upstream) const {
  bool clientOpen = true;
  for (;;) {
    // poll ignores a negative descriptor, so after the client half-closes, a socket that stays
    // readable at end of stream cannot spin this loop.
    pollfd fds[3] = {{upstream, POLLIN, 0}, {wake_[0], POLLIN, 0}, {clientOpen ? client : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    char buf[65536];
    if (fds[2].revents) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n > 0) {
        if (!writeAll(upstream, std::string_view(buf, static_cast<std::size_t>(n)))) return;
      } else if (n == 0 || errno != EINTR) {
        clientOpen = false;
        ::shutdown(upstream, SHUT_WR);
      }
    }
    if (fds[0].revents) {
      ssize_t n = ::recv(upstream, buf, sizeof buf, 0);
      if (n > 0) {
        if (!writeAll(client, std::string_view(buf, static_cast<std::size_t>(n)))) return;
      } else if (n == 0 || errno != EINTR) {
        // The server ending its side, or failing, ends the pump; the serve callback then returns
        // and the relay closes the client.
        return;
      }
    }
  }
}

}  // namespace testing_support
