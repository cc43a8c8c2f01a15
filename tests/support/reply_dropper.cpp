#include "support/reply_dropper.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "support/loopback.h"

namespace testing_support {
namespace {

bool startsWithNoCase(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

// The head's lines without any "Connection:" field, and its Content-Length
// (npos when it has none).
std::string withoutConnection(std::string_view head, std::size_t& length) {
  std::string out;
  length = std::string::npos;
  std::size_t pos = 0;
  bool first = true;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    if (!first && startsWithNoCase(line, "connection:")) continue;
    if (!first && startsWithNoCase(line, "content-length:")) {
      length = std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
    }
    first = false;
    out.append(line).append("\r\n");
  }
  return out;
}

}  // namespace

ReplyDropper::ReplyDropper(const std::string& upstream, Choice choose, When when, Loses loses)
    : choose_(std::move(choose)),
      when_(when),
      loses_(loses),
      relay_(std::atoi(upstream.substr(upstream.rfind(':') + 1).c_str()),
             [this](Relay& relay, int client) { serve(relay, client); }, "reply dropper") {}

ReplyDropper::~ReplyDropper() = default;

std::string ReplyDropper::url() const { return "http://127.0.0.1:" + std::to_string(relay_.port()); }

// Requests are taken one at a time off the client's connection; each goes to
// the server on a connection of its own, whose reply (read to its end) comes
// back without the server's "Connection: close", so the client keeps its
// connection for the next request.
void ReplyDropper::serve(Relay& relay, int client) {
  std::string pending;
  for (int served = 0;; ++served) {
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!relay.receive(client, pending)) return;
    }
    std::size_t length = 0;
    std::string head = withoutConnection(std::string_view(pending).substr(0, headEnd), length);
    if (length == std::string::npos) length = 0;
    while (pending.size() < headEnd + 4 + length) {
      if (!relay.receive(client, pending)) return;
    }
    std::string body = pending.substr(headEnd + 4, length);
    pending.erase(0, headEnd + 4 + length);

    std::string_view line(head.data(), head.find("\r\n"));
    std::string_view method = line.substr(0, line.find(' '));
    std::string_view target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    const bool drop = (served > 0 || when_ != When::ReusedConnection) && choose_(method, target);
    if (served > 0) ++reused_;
    if (drop && loses_ == Loses::Request) {
      // The server never hears of it; the client hears nothing either.
      ++dropped_;
      return;
    }

    int upstream = relay.connectUpstream();
    if (upstream < 0) return;
    std::string forwarded = head + "Connection: close\r\n\r\n" + body;
    std::string reply;
    bool sent = writeAll(upstream, forwarded);
    while (sent && relay.receive(upstream, reply)) {
    }
    ::close(upstream);
    if (drop || !sent) {
      // The server has acted; the client hears nothing.
      if (drop) ++dropped_;
      return;
    }
    std::size_t replyHeadEnd = reply.find("\r\n\r\n");
    if (replyHeadEnd == std::string::npos) return;
    std::size_t replyLength = 0;
    std::string replyHead = withoutConnection(std::string_view(reply).substr(0, replyHeadEnd), replyLength);
    // A reply without a length ends where its connection ends.
    const bool lengthKnown = replyLength != std::string::npos;
    if (!lengthKnown) replyHead += "Connection: close\r\n";
    if (!writeAll(client, replyHead + "\r\n" + reply.substr(replyHeadEnd + 4)) || !lengthKnown) {
      return;
    }
  }
}

}  // namespace testing_support
