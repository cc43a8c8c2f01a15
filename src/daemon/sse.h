// The service's event stream: one long-lived GET whose body carries
// server-sent events, kept open (and reopened) for as long as the daemon runs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/context.h"
#include "util/result.h"

namespace qvdaemon {

// Longest line the stream may carry, its line feed included.
inline constexpr std::size_t kMaxSSELine = 65536;

struct SSEEvent {
  std::string name;
  std::string data;
};

// Splits a body into lines as it arrives: a line ends at a line feed, a
// carriage return just before it is dropped, and a last line without one
// still counts (Finish).
class SSELineReader {
 public:
  using LineFn = std::function<bool(std::string_view line)>;
  // Calls onLine per complete line until it returns false (then false). A
  // line longer than kMaxSSELine fails.
  util::Result<bool> Feed(std::string_view bytes, const LineFn& onLine);
  // The unterminated rest, when there is one.
  std::optional<std::string> Finish();

 private:
  std::string partial_;
};

// Turns lines into events: "event: " names the pending event, "data: "
// replaces its data, and an empty line dispatches it when it has a name.
class SSEParser {
 public:
  std::optional<SSEEvent> HandleLine(std::string_view line);

 private:
  std::string name_;
  std::string data_;
};

// Waits between attempts: 1 s doubling to 30 s, and 1 s again after a
// connection that lasted more than 30 s.
class Backoff {
 public:
  std::chrono::seconds After(std::chrono::steady_clock::duration lasted);

 private:
  std::chrono::seconds next_{1};
};

class SSEEventHandler {
 public:
  virtual ~SSEEventHandler() = default;
  virtual void HandleSSEEvent(const Context& ctx, const std::string& name, const std::string& data) = 0;
};

// One streaming exchange as the event-stream client needs it; the daemon
// uses HTTP (HTTPStream), tests may substitute their own.
struct StreamRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
};
struct StreamCallbacks {
  // Once the status is known; false ends the exchange without the body.
  std::function<bool(long status)> onStatus;
  // Each piece of the body as it arrives; false ends the exchange.
  std::function<bool(std::string_view bytes)> onBody;
};
// Returns once the body ends, a callback stops it, the context is cancelled
// or the transport fails (the error).
using StreamFn = std::function<util::Status(const StreamRequest&, const Context&, const StreamCallbacks&)>;

// Over the program's HTTP transport, with no overall time limit.
util::Status HTTPStream(const StreamRequest& request, const Context& ctx, const StreamCallbacks& callbacks);

// Waits `delay` unless the context is cancelled first; whether it was.
using PauseFn = std::function<bool(const Context& ctx, std::chrono::seconds delay)>;

class SSEClient {
 public:
  SSEClient(std::string baseURL, std::string token, std::string daemonID, SSEEventHandler& handler,
            StreamFn streamFn = HTTPStream, PauseFn pause = nullptr);

  // Streams, and reconnects after every loss, until the context is cancelled.
  void ConnectWithRetry(const Context& ctx);
  // One connection; no error when it ended because the context was cancelled.
  util::Status stream(const Context& ctx);

 private:
  std::string baseURL_;
  std::string token_;
  std::string daemonID_;
  SSEEventHandler& handler_;
  StreamFn streamFn_;
  PauseFn pause_;  // between attempts
};

}  // namespace qvdaemon
