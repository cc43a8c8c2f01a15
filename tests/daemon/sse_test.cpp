/*
 * Tests the event-stream client in layers: SSELineReader splits fed bytes into lines under a
 * length limit, SSEParser turns those lines into named events, Backoff picks the wait before
 * reconnecting, and SSEClient joins them over a stream function and a pause function given to it,
 * so no network or real sleeping is involved. eventsOf drives the reader and parser together,
 * scripted builds a stream function with a fixed status and body, and RecordingHandler collects
 * the events dispatched to it.
 */
#include "daemon/sse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/short_forms.h"

namespace qvdaemon {
namespace sse_test {

using namespace std::chrono_literals;

// The events a body produces, fed in pieces of `piece` bytes, each as
// "name|data".
std::vector<std::string> eventsOf(std::string_view body, std::size_t piece = 1000) {
  SSELineReader reader;
  SSEParser parser;
  std::vector<std::string> out;
  auto onLine = [&](std::string_view line) {
    // HandleLine returns an event only when a blank line completes one; returning true tells the
    // reader to keep going.
    if (auto event = parser.HandleLine(line)) out.push_back(event->name + "|" + event->data);
    return true;
  };
  // Pieces of `piece` bytes split lines anywhere, so the reader must carry a partial line from one
  // Feed call to the next.
  for (std::size_t i = 0; i < body.size(); i += piece) {
    auto fed = reader.Feed(body.substr(i, piece), onLine);
    EXPECT_TRUE(fed.has_value());
  }
  // Finish hands back a final line that never got its line feed.
  if (auto last = reader.Finish()) onLine(*last);
  return out;
}

TEST(SSEFraming, EventsFollowTheWireRules) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"event and data", "event: ping\ndata: {}\n\n", {"ping|{}"}},
      {"no space after the colon is ignored", "event:ping\ndata: {}\n\n", {}},
      {"the later data line replaces the earlier", "event: e\ndata: one\ndata: two\n\n", {"e|two"}},
      {"data without a name waits for the next event", "data: {}\n\nevent: ping\n\n", {"ping|{}"}},
      {"carriage returns end lines with the line feed", "event: ping\r\ndata: x\r\n\r\n", {"ping|x"}},
      {"comments, ids and retries are ignored", ": hi\nid: 7\nretry: 10\nevent: a\n\n", {"a|"}},
      {"the name is not trimmed", "event:  spaced \n\n", {" spaced |"}},
      {"a last line without a line feed still counts", "event: a\ndata: x\n\nevent: b\n", {"a|x"}},
      {"two events", "event: a\ndata: 1\n\nevent: b\ndata: 2\n\n", {"a|1", "b|2"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventsOf(c.body), c.events) << c.name;
    // Each case runs both in large pieces and byte by byte, so the framing cannot depend on where
    // the input is split.
    EXPECT_EQ(eventsOf(c.body, 1), c.events) << c.name << " (byte by byte)";
  }
}

TEST(SSEFraming, ALineOfTheLimitPassesAndOneByteMoreFails) {
  // The 6 bytes of "data: " plus kMaxSSELine - 7 x's make a line of kMaxSSELine - 1 bytes,
  // kMaxSSELine with its line feed.
  std::string fits = "data: " + std::string(kMaxSSELine - 7, 'x') + "\n";
  SSELineReader reader;
  std::size_t longest = 0;
  auto onLine = [&](std::string_view line) {
    longest = std::max(longest, line.size());
    return true;
  };
  ASSERT_TRUE(reader.Feed(fits, onLine).has_value());
  // The line feed is not part of the line handed on.
  EXPECT_EQ(longest, kMaxSSELine - 1);

  // With no line feed this line never ends, so the reader has to fail once it holds more than the
  // limit instead of buffering all 70006 bytes.
  std::string tooLong = "data: " + std::string(70000, 'x');
  auto fed = reader.Feed(tooLong, onLine);
  ASSERT_FALSE(fed.has_value());
  EXPECT_EQ(fed.error().message, "line longer than 65536 bytes");
}

TEST(SSEBackoff, DoublesToThirtySecondsAndResetsAfterALongConnection) {
  Backoff backoff;
  std::vector<long> waits;
  // Each connection lasted 100 ms, so the wait doubles from 1 s and stops at 30 s.
  for (int i = 0; i < 7; ++i) waits.push_back(backoff.After(100ms).count());
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  // A connection of 31 s resets the wait to 1; one of exactly 30 s does not, so the next wait
  // doubles to 2.
  EXPECT_EQ(backoff.After(31s).count(), 1);
  EXPECT_EQ(backoff.After(30s).count(), 2);
}

class RecordingHandler : public SSEEventHandler {
 public:
  void HandleSSEEvent(const Context&, const std::string& name, const std::string& data) override {
    events.push_back(name + "|" + data);
    // onEvent lets a test act from inside dispatch, as the cancellation test does.
    if (onEvent) onEvent();
  }
  std::vector<std::string> events;
  std::function<void()> onEvent;
};

// A stream that answers with `status` and delivers `body` in one piece.
StreamFn scripted(long status, std::string body, util::Status result = {}, StreamRequest* seen = nullptr) {
  return [=](const StreamRequest& request, const Context&, const StreamCallbacks& callbacks) -> util::Status {
    // Keeps a copy of the request so a test can check its URL and headers.
    if (seen) *seen = request;
    // When the client refuses the status, the stream function ends with success and the client has
    // to report the status itself.
    if (!callbacks.onStatus(status)) return {};
    // A refused body becomes an error.
    if (!callbacks.onBody(body)) return util::fail("aborted by callback");
    return result;
  };
}

TEST(SSEClientStream, SendsTheDaemonsRequestAndDispatchesInOrder) {
  RecordingHandler handler;
  StreamRequest seen;
  SSEClient client("http://svc/api/v1", "tok", "d-1", handler,
                   scripted(200, "event: connected\ndata: {}\n\nevent: ping\ndata: {}\n\n", {}, &seen));
  testing::internal::CaptureStdout();
  auto result = client.stream(Context::Background());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[sse] Connected to event stream\n");
  // A body that simply ends still comes back as an error.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "SSE stream closed by server");
  EXPECT_EQ(handler.events, (std::vector<std::string>{"connected|{}", "ping|{}"}));
  // The URL is the base followed by /daemon/<id>/stream.
  EXPECT_EQ(seen.url, "http://svc/api/v1/daemon/d-1/stream");
  EXPECT_EQ(seen.headers, (std::vector<std::string>{"Authorization: Bearer tok", "Accept: text/event-stream"}));
}

TEST(SSEClientStream, FailuresReadAsTheConnectionLossReportsThem) {
  struct Case {
    const char* name;
    StreamFn fn;
    std::string error;
  };
  // Each way of failing carries its own prefix: connect failed, a bad status, or a read error.
  const Case cases[] = {
      {"refused", [](auto&, auto&, auto&) -> util::Status { return util::fail("Get \"x\": refused"); },
       "SSE connect failed: Get \"x\": refused"},
      {"401", scripted(401, "no"), "SSE stream returned status 401"},
      {"cut short", scripted(200, "event: a\n", util::fail("transfer closed")),
       "SSE stream read error: transfer closed"},
      {"long line", scripted(200, std::string(70000, 'x')), "SSE stream read error: line longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    RecordingHandler handler;
    SSEClient client("http://svc/api/v1", "tok", "d-1", handler, c.fn);
    testing::internal::CaptureStdout();
    auto result = client.stream(Context::Background());
    // Stdout is captured only to keep the connection message out of the test's output.
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
  }
}

TEST(SSEClientStream, CancellationEndsTheStreamWithoutAnErrorOrFurtherEvents) {
  RecordingHandler handler;
  Context ctx = Context::Background();
  // Cancelling inside the first dispatch must keep the second event from being dispatched, though
  // both arrived in the same body.
  handler.onEvent = [&] { ctx.Cancel(); };
  SSEClient client("http://svc/api/v1", "tok", "d-1", handler,
                   scripted(200, "event: a\n\nevent: b\n\n"));
  testing::internal::CaptureStdout();
  // A cancelled stream returns success, not an error.
  EXPECT_TRUE(client.stream(ctx).has_value());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(handler.events, (std::vector<std::string>{"a|"}));
}

TEST(SSEClientRetry, ReportsTheLossAndWaitsBeforeReconnecting) {
  RecordingHandler handler;
  Context ctx = Context::Background();
  int attempts = 0;
  std::vector<std::string> steps;
  SSEClient client(
      "http://svc/api/v1", "tok", "d-1", handler,
      [&](const StreamRequest&, const Context&, const StreamCallbacks& callbacks) -> util::Status {
        steps.push_back("attempt " + std::to_string(++attempts));
        // A 401 every time, so every attempt ends in a loss.
        callbacks.onStatus(401);
        // Stopped during the third attempt.
        if (attempts == 3) ctx.Cancel();
        return {};
      },
      [&](const Context&, std::chrono::seconds delay) {
        steps.push_back("pause " + util::formatDuration(delay));
        return false;
      });
  testing::internal::CaptureStderr();
  client.ConnectWithRetry(ctx);
  // The third attempt's loss is not logged, as the context was cancelled during it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sse] Connection lost: SSE stream returned status 401, reconnecting in 1s...\n"
            "[sse] Connection lost: SSE stream returned status 401, reconnecting in 2s...\n");
  // The delays follow Backoff: 1 s, then 2 s.
  EXPECT_EQ(steps, (std::vector<std::string>{"attempt 1", "pause 1s", "attempt 2", "pause 2s", "attempt 3"}));
}

TEST(SSEClientRetry, ACancelDuringThePauseEndsTheRetries) {
  RecordingHandler handler;
  Context ctx = Context::Background();
  int attempts = 0;
  SSEClient client(
      "http://svc/api/v1", "tok", "d-1", handler,
      [&](const StreamRequest&, const Context&, const StreamCallbacks&) -> util::Status {
        ++attempts;
        return util::fail("refused");
      },
      [&](const Context&, std::chrono::seconds) { return true; });
  testing::internal::CaptureStderr();
  client.ConnectWithRetry(ctx);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace qvdaemon
