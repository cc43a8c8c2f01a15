/*
 * Sits between clients and the fake service's HTTP server. Each connection is read up to the end
 * of its request line, and that line is rewritten so any "?" after the first becomes "%3F". The
 * exact target is added as a hex header, and the rest of the connection is passed through;
 * decodeTarget undoes the hex on the server side.
 */
#include "support/target_relay.h"

#include <unistd.h>

#include <utility>

#include "support/loopback.h"

namespace testing_support {

namespace {

// Longest request line the relay waits for before giving up on finding one.
constexpr std::size_t kMaxRequestLine = 1 << 20;

// Only lower-case digits are accepted, the same ones rewriteHead writes; anything else makes
// decodeTarget fail.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

TargetRelay::TargetRelay(int upstreamPort) : relay_(upstreamPort, serve, "fake service") {}

TargetRelay::~TargetRelay() = default;

// The result is built in a local, so an odd length or a bad digit leaves `target` untouched; e.g.
// "2f61" decodes to "/a".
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
    // Only the second and later "?" are escaped: "/x?q=a?b" becomes "/x?q=a%3Fb".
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
  // The header goes right after the request line, and head.substr(eol) keeps the rest of the head
  // as received.
  return line.substr(0, first + 1) + adjusted + line.substr(last) + "\r\n" + std::string(kHeader) + ": " + hex +
         head.substr(eol);
}

void TargetRelay::serve(Relay& relay, int client) {
  std::string head;
  // A head longer than kMaxRequestLine with no line end, or a failed receive, drops the client
  // without contacting upstream.
  while (head.find("\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestLine || !relay.receive(client, head)) return;
  }
  int upstream = relay.connectUpstream();
  if (upstream < 0) return;
  if (writeAll(upstream, rewriteHead(head))) relay.pump(client, upstream);
  ::close(upstream);
}

}  // namespace testing_support
