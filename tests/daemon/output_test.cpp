/*
 * Tests OutputStreamer, which gathers a session's output bytes and posts them base64-encoded to
 * that session's output path, either as soon as 64 KiB have gathered or when its timer ticks, and
 * once more at Stop. The fixture answers each post to the default path with 200, and chunks()
 * decodes the recorded request bodies back into bytes, so each test compares what the service
 * received with what it wrote.
 */
#include "daemon/output.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "daemon/base64.h"
#include "daemon_fixture.h"

namespace qvdaemon {
namespace output_test {

using namespace std::chrono_literals;

constexpr const char* kOutputPath = "/api/v1/workspace/sessions/sess-1/output";

class Output : public daemon_test::DaemonTest {
 protected:
  Output() { service().on("POST", kOutputPath).replyJSON(200, "{}"); }

  // The decoded chunks the service received, in order.
  std::vector<std::string> chunks(std::string_view path = kOutputPath) {
    std::vector<std::string> out;
    for (const auto& request : sent("POST", path)) {
      auto data = nlohmann::json::parse(request.body).at("data").get<std::string>();
      // Standard base64 with padding: turn it into the URL-safe form the
      // strict decoder reads.
      while (!data.empty() && data.back() == '=') data.pop_back();
      for (char& c : data) c = c == '+' ? '-' : c == '/' ? '_' : c;
      // value() throws if decoding fails, failing the test at this point.
      out.push_back(DecodeBase64URL(data).value());
    }
    return out;
  }
};

TEST_F(Output, NothingPrintedMeansNoUploadEvenAtStop) {
  OutputStreamer streamer("sess-1", client(), 10ms);
  // 50 ms is five ticks of the 10 ms timer, long enough for an empty buffer to have sent something
  // had it done so.
  EXPECT_FALSE(service().waitForRequests(1, 50ms));
  streamer.Stop();
  EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(Output, SixtyFourKiBAreSentAtOnceAndLessWaitsForTheTick) {
  OutputStreamer streamer("sess-1", client(), 1h);
  streamer.Write(std::string(65535, 'a'));
  EXPECT_EQ(service().requestCount(), 0u);
  // 65535 bytes stay buffered; one more makes 65536 and the whole 64 KiB goes out as one chunk
  // without a tick, the timer being an hour.
  streamer.Write("b");
  EXPECT_EQ(chunks(), std::vector<std::string>{std::string(65535, 'a') + "b"});

  // A single write above the threshold goes out whole, not split.
  streamer.Write(std::string(100000, 'c'));
  ASSERT_EQ(chunks().size(), 2u);
  EXPECT_EQ(chunks()[1], std::string(100000, 'c'));

  streamer.Write("tail");
  streamer.Stop();
  // A second Stop sends nothing more.
  streamer.Stop();
  EXPECT_EQ(chunks().size(), 3u);
  EXPECT_EQ(chunks()[2], "tail");
}

TEST_F(Output, TheTimerSendsWhatArrivedSinceTheLastChunkUnchanged) {
  OutputStreamer streamer("sess-1", client(), 20ms);
  // Passing the length, 16, keeps every byte, including ones that are not valid text, and they
  // must come back identical.
  const std::string bytes("\x1b[31m\xff\xfe half \xe2\x82", 16);
  streamer.Write(bytes);
  ASSERT_TRUE(service().waitForRequests(1));
  streamer.Write("second");
  ASSERT_TRUE(service().waitForRequests(2));
  streamer.Stop();
  EXPECT_EQ(chunks(), (std::vector<std::string>{bytes, "second"}));
  EXPECT_EQ(sent("POST", kOutputPath)[0].header("Authorization"), "Bearer daemon-key");
}

TEST_F(Output, AFailedUploadLosesOnlyItsChunk) {
  const char* path = "/api/v1/workspace/sessions/sess-1-long-id/output";
  service().on("POST", path)
      .sequence({testing_support::Reply::json(500, R"({"error":"busy"})"), testing_support::Reply::json(200, "{}")});
  OutputStreamer streamer("sess-1-long-id", client(), 1h);
  testing::internal::CaptureStderr();
  streamer.Write(std::string(kOutputFlushBytes, 'x'));
  std::string err = testing::internal::GetCapturedStderr();
  streamer.Write("later");
  streamer.Stop();
  // The session ID in the log is cut to its first 8 characters.
  EXPECT_EQ(err, "[output] Failed to POST output for session sess-1-l: API error: busy\n");
  // The failed post was still received, so it counts as the first chunk; the second holds only
  // "later", so the failed bytes were not sent again.
  ASSERT_EQ(chunks(path).size(), 2u);
  EXPECT_EQ(chunks(path)[1], "later");
}

}  // namespace
}  // namespace qvdaemon
