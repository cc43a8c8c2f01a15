#pragma once

// A keep-alive front for another server that loses replies the way a busy
// service or a load balancer does: a chosen request arriving on a connection
// that already carried an earlier request is passed on, so the server acts
// on it, and then the connection is closed without a reply. A client that
// sends such a request again on a new connection makes the server act twice.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

#include "support/relay.h"

namespace testing_support {

class ReplyDropper {
 public:
  // Whether the reply to this request (method, request target) is dropped
  // when the request came on a reused connection.
  using Choice = std::function<bool(std::string_view method, std::string_view target)>;

  // Which chosen requests lose their reply: only those on a reused
  // connection (what a client that retries on a fresh one must survive), or
  // every one (a write the client always sends on a fresh connection).
  enum class When { ReusedConnection, AnyConnection };

  // What a chosen request loses: its reply, after the server acted on it,
  // or the request itself, the connection closing before the server saw it
  // (a proxy or a server that fails between accepting and reading).
  enum class Loses { Reply, Request };

  // `upstream` is "http://127.0.0.1:<port>".
  ReplyDropper(const std::string& upstream, Choice choose, When when = When::ReusedConnection,
               Loses loses = Loses::Reply);
  ~ReplyDropper();
  ReplyDropper(const ReplyDropper&) = delete;
  ReplyDropper& operator=(const ReplyDropper&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string url() const;
  // Replies dropped so far.
  int dropped() const { return dropped_.load(); }
  // Requests that came on a connection that had carried one before.
  int reused() const { return reused_.load(); }

 private:
  void serve(Relay& relay, int client);

  Choice choose_;
  When when_;
  Loses loses_;
  std::atomic<int> dropped_{0};
  std::atomic<int> reused_{0};
  Relay relay_;  // last: its connection threads end before the members above go
};

}  // namespace testing_support
