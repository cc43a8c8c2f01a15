/*
 * Tests reading a JWT's expiry, the wait before renewing it, the per-session token files, and the
 * refresher loop that renews a token with the service and rewrites its file. The file tests run
 * under DaemonTest's home and its fake service, and tokens come from the fixture's jwt and
 * expiringIn helpers.
 */
#include "daemon/tokens.h"

#include <gtest/gtest.h>

#include "daemon/base64.h"
#include "daemon_fixture.h"

namespace qvdaemon {
namespace tokens_test {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

using daemon_test::expiringIn;
using daemon_test::jwt;

TEST(ParseJWTExpiry, ReadsTheExpClaim) {
  auto expiry = ParseJWTExpiry(jwt(R"({"exp":1700000000})"));
  ASSERT_TRUE(expiry.has_value());
  // exp is seconds since the Unix epoch and comes back unchanged as the time point's offset.
  EXPECT_EQ(expiry->time_since_epoch(), std::chrono::seconds(1700000000));
}

TEST(ParseJWTExpiry, RefusesWhatIsNoUsableToken) {
  // Only the start of each message is checked, since what follows the colon comes from the decoder
  // or the JSON parser.
  const std::pair<std::string, std::string> cases[] = {
      {"a.b", "invalid JWT format: expected 3 parts, got 2"},
      {"a.b.c.d", "invalid JWT format: expected 3 parts, got 4"},
      {"h.eyJleHAiOjF9=.s", "failed to decode JWT payload: "},
      {"h.%%%.s", "failed to decode JWT payload: "},
      {jwt("not json"), "failed to parse JWT claims: "},
      {jwt(R"({"exp":1.5})"), "failed to parse JWT claims: "},
      {jwt(R"({"exp":"1700000000"})"), "failed to parse JWT claims: "},
      {jwt(R"({"exp":0})"), "JWT has no exp claim"},
      {jwt(R"({"sub":"x"})"), "JWT has no exp claim"},
  };
  for (const auto& [token, error] : cases) {
    auto expiry = ParseJWTExpiry(token);
    ASSERT_FALSE(expiry.has_value()) << token;
    EXPECT_TRUE(expiry.error().message.starts_with(error)) << token << ": " << expiry.error().message;
  }
}

TEST(RefreshWait, AnHourBeforeExpiryButAtLeastFiveMinutes) {
  Clock::time_point now = Clock::now();
  // Two hours out, renewal comes one hour before expiry: after 1 h.
  EXPECT_EQ(RefreshWait(now + 2h, now), 1h);
  // Thirty minutes out would mean renewing half an hour ago; the floor gives 5 minutes, as it does
  // for an expiry already past.
  EXPECT_EQ(RefreshWait(now + 30min, now), 5min);
  EXPECT_EQ(RefreshWait(now - 1h, now), 5min);
}

class TokenFiles : public daemon_test::DaemonTest {
 protected:
  TokenFileManager tokens() {
    auto manager = TokenFileManager::New();
    EXPECT_TRUE(manager.has_value());
    return *manager;
  }
  std::filesystem::path sessions() const { return home().path() / ".quorvane" / "sessions"; }
};

TEST_F(TokenFiles, TheTokenIsWrittenPrivatelyAndRemovedWithItsFolder) {
  TokenFileManager manager = tokens();
  // Creating the manager already makes the sessions folder, private to its owner.
  EXPECT_EQ(daemon_test::modeOf(sessions()), 0700);
  ASSERT_TRUE(manager.Write("sess-1", "tok-A").has_value());
  EXPECT_EQ(manager.TokenPath("sess-1"), (sessions() / "sess-1" / "token").string());
  EXPECT_EQ(home().read(".quorvane/sessions/sess-1/token"), "tok-A");
  EXPECT_EQ(daemon_test::modeOf(sessions() / "sess-1"), 0700);
  EXPECT_EQ(daemon_test::modeOf(sessions() / "sess-1" / "token"), 0600);

  // Writing again replaces the token in place.
  ASSERT_TRUE(manager.Write("sess-1", "tok-B").has_value());
  EXPECT_EQ(home().read(".quorvane/sessions/sess-1/token"), "tok-B");

  manager.Remove("sess-1");
  EXPECT_FALSE(std::filesystem::exists(sessions() / "sess-1"));
  // Removing a session that was never written passes without an error.
  manager.Remove("never-written");
}

TEST_F(TokenFiles, RemovalNeverTakesWhatItDidNotWrite) {
  TokenFileManager manager = tokens();
  ASSERT_TRUE(manager.Write("sess-1", "tok").has_value());
  home().write(".quorvane/sessions/sess-1/notes.txt", "mine");
  manager.Remove("sess-1");
  // Only the token goes; the folder stays because it still holds a file Remove did not write.
  EXPECT_FALSE(home().exists(".quorvane/sessions/sess-1/token"));
  EXPECT_EQ(home().read(".quorvane/sessions/sess-1/notes.txt"), "mine");
}

TEST_F(TokenFiles, TheRefresherRenewsTheTokenAndRewritesTheFile) {
  TokenFileManager manager = tokens();
  std::string first = expiringIn(1h);
  std::string second = expiringIn(1h, "renewed");
  // The first refresh answers with a new token and the next with a 500.
  service().on("POST", "/api/v1/workspace/sessions/sess-1/refresh-token")
      .sequence({testing_support::Reply::json(200, R"({"token":")" + second + R"("})"),
                 testing_support::Reply::json(500, R"({"error":"later"})")});
  ASSERT_TRUE(manager.Write("sess-1", first).has_value());

  Context ctx = Context::Background();
  testing::internal::CaptureStdout();
  // Runs on its own thread because the loop returns only once ctx is cancelled; the short
  // durations keep each wait to milliseconds.
  std::thread refresher([&] { startTokenRefresh(ctx, client(), manager, "sess-1", first, {10ms, 10ms}); });
  bool renewed = daemon_test::eventually([&] { return home().read(".quorvane/sessions/sess-1/token") == second; });
  // A third request means a retry followed the 500.
  bool retried = daemon_test::eventually([&] { return sent("POST", "/api/v1/workspace/sessions/sess-1/refresh-token").size() >= 3; });
  ctx.Cancel();
  refresher.join();
  std::string out = testing::internal::GetCapturedStdout();

  EXPECT_TRUE(renewed);
  EXPECT_TRUE(retried);
  auto requests = sent("POST", "/api/v1/workspace/sessions/sess-1/refresh-token");
  ASSERT_GE(requests.size(), 2u);
  // Each refresh authorizes with the token then held: the first with the original, the next with
  // the renewed one.
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + first);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer " + second);
  // A failed renewal keeps the token the agent has.
  EXPECT_EQ(home().read(".quorvane/sessions/sess-1/token"), second);
  // Only part of the line is matched, as the rest depends on the token's expiry.
  EXPECT_NE(out.find("[token-refresh] Session sess-1: token expires "), std::string::npos) << out;
  EXPECT_NE(out.find("[token-refresh] Token refreshed for session sess-1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[token-refresh] Failed to refresh token for session sess-1: refresh failed (status 500): "),
            std::string::npos)
      << out;
}

TEST_F(TokenFiles, AnEmptyRenewedTokenIsAFailedRenewal) {
  TokenFileManager manager = tokens();
  std::string first = expiringIn(1h);
  service().on("POST", "/api/v1/workspace/sessions/sess-1/refresh-token").replyJSON(200, R"({"token":""})");
  ASSERT_TRUE(manager.Write("sess-1", first).has_value());
  Context ctx = Context::Background();
  testing::internal::CaptureStdout();
  // With 1h as the second duration the test waits for the first request only.
  std::thread refresher([&] { startTokenRefresh(ctx, client(), manager, "sess-1", first, {10ms, 1h}); });
  bool asked = service().waitForRequests(1);
  ctx.Cancel();
  refresher.join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(asked);
  // An empty token is not written; the file keeps the first.
  EXPECT_EQ(home().read(".quorvane/sessions/sess-1/token"), first);
  EXPECT_NE(out.find("[token-refresh] Failed to refresh token for session sess-1: "), std::string::npos) << out;
}

TEST_F(TokenFiles, AnUnreadableTokenStopsTheRefresherAtOnce) {
  TokenFileManager manager = tokens();
  testing::internal::CaptureStdout();
  // Called on this thread: a token that cannot be parsed must make it return at once, or the test
  // would hang.
  startTokenRefresh(Context::Background(), client(), manager, "session-abcdefgh", "a.b", {10ms, 10ms});
  // The session ID is cut to its first 8 characters, "session-".
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[token-refresh] Failed to parse token expiry for session session-: invalid JWT format: expected 3 "
            "parts, got 2\n");
  // No refresh is requested.
  EXPECT_EQ(service().requestCount(), 0u);
}

}  // namespace
}  // namespace qvdaemon
