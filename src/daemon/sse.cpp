/*
 * Reads the service's event stream over a transport supplied by the caller and hands each named
 * event to the handler. Body bytes pass through SSELineReader, which cuts them into lines, and
 * then SSEParser, which gathers event and data lines until an empty line. stream runs one
 * connection and turns how it ended into a status. ConnectWithRetry calls stream in a loop,
 * pausing for the time Backoff gives between attempts, until the context is cancelled, so even a
 * normal close by the server leads to a new attempt.
 */
#include "daemon/sse.h"

#include <fmt/format.h>

#include "api/client_internal.h"
#include "daemon/log.h"
#include "util/short_forms.h"

namespace qvdaemon {
namespace {

constexpr auto kLongConnection = std::chrono::seconds(30);
constexpr auto kMaxDelay = std::chrono::seconds(30);

}  // namespace

util::Result<bool> SSELineReader::Feed(std::string_view bytes, const LineFn& onLine) {
  while (!bytes.empty()) {
    std::size_t feed = bytes.find('\n');
    std::string_view piece = bytes.substr(0, feed);
    // Counted with its line feed.
    if (partial_.size() + piece.size() + 1 > kMaxSSELine) {
      partial_.clear();
      return util::fail(fmt::format("line longer than {} bytes", kMaxSSELine));
    }
    if (feed == std::string_view::npos) {
      partial_.append(piece);
      return true;
    }
    bytes.remove_prefix(feed + 1);
    std::string_view line = piece;
    // A line split across calls is joined in partial_; otherwise the view points straight into
    // bytes and nothing is copied.
    if (!partial_.empty()) {
      partial_.append(piece);
      line = partial_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool go = onLine(line);
    // Cleared only after onLine returns, because line may be a view of partial_.
    partial_.clear();
    if (!go) return false;
  }
  return true;
}

std::optional<std::string> SSELineReader::Finish() {
  if (partial_.empty()) return std::nullopt;
  std::string line = std::move(partial_);
  partial_.clear();
  if (line.back() == '\r') line.pop_back();
  return line;
}

std::optional<SSEEvent> SSEParser::HandleLine(std::string_view line) {
  if (line.starts_with("event: ")) {
    // Only these exact prefixes, each with one space, count; other lines are ignored, and a second
    // data line replaces the first rather than joining it.
    name_ = line.substr(7);
  } else if (line.starts_with("data: ")) {
    data_ = line.substr(6);
  } else if (line.empty() && !name_.empty()) {
    SSEEvent event{std::move(name_), std::move(data_)};
    name_.clear();
    data_.clear();
    return event;
  }
  return std::nullopt;
}

std::chrono::seconds Backoff::After(std::chrono::steady_clock::duration lasted) {
  // Example: attempts that each last a few seconds wait 1, 2, 4, 8, 16, 30, 30 s; an attempt that
  // lasted 31 s starts the sequence over at 1 s.
  if (lasted > kLongConnection) next_ = std::chrono::seconds(1);
  std::chrono::seconds wait = next_;
  next_ = std::min(next_ * 2, std::chrono::seconds(kMaxDelay));
  return wait;
}

SSEClient::SSEClient(std::string baseURL, std::string token, std::string daemonID, SSEEventHandler& handler,
                     StreamFn streamFn, PauseFn pause)
    : baseURL_(std::move(baseURL)),
      token_(std::move(token)),
      daemonID_(std::move(daemonID)),
      handler_(handler),
      streamFn_(std::move(streamFn)),
      pause_(pause ? std::move(pause) : [](const Context& ctx, std::chrono::seconds delay) {
        return ctx.WaitFor(delay);
      }) {}

util::Status SSEClient::stream(const Context& ctx) {
  auto path = api::requestPath("/daemon/{}/stream", daemonID_);
  if (!path) return util::wrap("failed to create SSE request", path.error());
  StreamRequest request{baseURL_ + *path, {"Authorization: Bearer " + token_, "Accept: text/event-stream"}};

  long status = 0;
  bool cancelled = false;
  std::optional<util::Error> readError;
  SSELineReader lines;
  SSEParser parser;
  auto onLine = [&](std::string_view line) {
    if (ctx.Cancelled()) {
      cancelled = true;
      return false;
    }
    if (auto event = parser.HandleLine(line)) handler_.HandleSSEEvent(ctx, event->name, event->data);
    return true;
  };
  StreamCallbacks callbacks{
      [&](long s) {
        status = s;
        if (s != 200) return false;
        LogOut("[sse] Connected to event stream");
        return true;
      },
      [&](std::string_view bytes) {
        auto go = lines.Feed(bytes, onLine);
        if (!go) {
          readError = go.error();
          return false;
        }
        return *go;
      }};
  // A context of the connection's own: what the transport hangs on it goes
  // away with the connection instead of piling up on the daemon's.
  util::Status sent = streamFn_(request, ctx.Child(), callbacks);

  // Cancellation is checked before any error, so a stop is reported as no error rather than as a
  // lost connection.
  if (ctx.Cancelled() || cancelled) return {};
  if (readError) return util::wrap("SSE stream read error", *readError);
  // Status 0 means onStatus never ran and no response arrived, so the transport's error, or "no
  // response" when it gave none, explains it.
  if (status == 0) {
    return util::wrap("SSE connect failed", sent ? util::Error{"no response"} : sent.error());
  }
  if (status != 200) return util::fail(fmt::format("SSE stream returned status {}", status));
  if (!sent) return util::wrap("SSE stream read error", sent.error());
  // After a clean end, an unterminated last line is passed on as if it had ended, so its field
  // still reaches the parser.
  if (auto last = lines.Finish()) {
    onLine(*last);
    if (cancelled) return {};
  }
  // A normal close is still returned as an error, so ConnectWithRetry logs it and reconnects.
  return util::fail("SSE stream closed by server");
}

void SSEClient::ConnectWithRetry(const Context& ctx) {
  Backoff backoff;
  while (!ctx.Cancelled()) {
    auto started = std::chrono::steady_clock::now();
    util::Status result = stream(ctx);
    if (ctx.Cancelled()) return;
    // How long this attempt lasted decides whether the backoff starts over.
    std::chrono::seconds wait = backoff.After(std::chrono::steady_clock::now() - started);
    LogErr(fmt::format("[sse] Connection lost: {}, reconnecting in {}...",
                       result ? "SSE stream closed by server" : result.error().message, util::formatDuration(wait)));
    if (pause_(ctx, wait)) return;
  }
}

}  // namespace qvdaemon
