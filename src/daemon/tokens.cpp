/*
 * Keeps each session's token in a private folder of its own under the home directory and keeps
 * that token fresh. TokenFileManager builds the paths, writes a token atomically with mode 0600,
 * and removes only the token file and its folder. ParseJWTExpiry reads the exp claim from a
 * token's middle part, and RefreshWait turns it into a delay that ends one hour before expiry.
 * startTokenRefresh loops over waiting, asking the client for a new token and writing it, until
 * the context is cancelled or a token cannot be parsed.
 */
#include "daemon/tokens.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "daemon/base64.h"
#include "daemon/files.h"
#include "daemon/log.h"
#include "fileio/atomic_write.h"
#include "sys/home.h"
#include "util/short_forms.h"

namespace qvdaemon {
namespace {

constexpr auto kRefreshAhead = std::chrono::hours(1);

// RFC 3339 in the machine's zone, as the refresh log shows expiry times.
std::string localTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  // tm_gmtoff is seconds east of UTC: 19800 gives +05:30 (19800/3600 = 5, 19800/60 % 60 = 30),
  // -18000 gives -05:00, and 0 gives Z.
  long offset = tm.tm_gmtoff;
  std::string zone = "Z";
  if (offset != 0) {
    char sign = offset < 0 ? '-' : '+';
    long abs = offset < 0 ? -offset : offset;
    zone = fmt::format("{}{:02}:{:02}", sign, abs / 3600, abs / 60 % 60);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, zone);
}

}  // namespace

util::Result<TokenFileManager> TokenFileManager::New() {
  auto home = sys::HomeDir();
  if (!home) return util::wrap("cannot determine home directory", home.error());
  std::string dir = *home + "/.quorvane/sessions";
  if (auto made = makePrivateDir(dir); !made) return util::wrap("cannot create sessions directory", made.error());
  return TokenFileManager(std::move(dir));
}

std::string TokenFileManager::sessionDir(std::string_view sessionID) const {
  return baseDir_ + "/" + std::string(sessionID);
}

std::string TokenFileManager::TokenPath(std::string_view sessionID) const { return sessionDir(sessionID) + "/token"; }

util::Status TokenFileManager::Write(std::string_view sessionID, std::string_view token) const {
  // The folder is made again on every write, so a write that follows Remove or RemoveAll still has
  // a folder to go into.
  if (auto made = makePrivateDir(sessionDir(sessionID)); !made) {
    return util::wrap("cannot create session directory", made.error());
  }
  return fileio::WriteFileAtomic(TokenPath(sessionID), token, 0600);
}

void TokenFileManager::Remove(std::string_view sessionID) const {
  // Never a recursive removal: only what this manager put there goes.
  ::unlink(TokenPath(sessionID).c_str());
  ::rmdir(sessionDir(sessionID).c_str());
}

int TokenFileManager::RemoveAll() const {
  DIR* base = ::opendir(baseDir_.c_str());
  if (!base) return 0;
  int removed = 0;
  while (dirent* entry = ::readdir(base)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string dir = sessionDir(name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a session's name is skipped rather than
    // entered.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // The count is of token files removed, not of folders; the rmdir below leaves in place a
    // folder that still holds anything else.
    if (::unlink(TokenPath(name).c_str()) == 0) ++removed;
    // A rewrite cut short leaves its temporary file beside the token.
    if (DIR* session = ::opendir(dir.c_str())) {
      while (dirent* file = ::readdir(session)) {
        if (std::string_view(file->d_name).starts_with(".token.tmp-")) ::unlink((dir + "/" + file->d_name).c_str());
      }
      ::closedir(session);
    }
    ::rmdir(dir.c_str());
  }
  ::closedir(base);
  return removed;
}

util::Result<std::chrono::system_clock::time_point> ParseJWTExpiry(std::string_view token) {
  // Exactly two dots are required: "a.b.c" counts 2 and passes, while "a.b" is reported as having
  // 2 parts.
  std::size_t dots = std::count(token.begin(), token.end(), '.');
  if (dots != 2) return util::fail(fmt::format("invalid JWT format: expected 3 parts, got {}", dots + 1));
  std::size_t first = token.find('.');
  std::size_t second = token.find('.', first + 1);
  // The part between the two dots, base64url-decoded, must parse as a JSON object.
  auto payload = DecodeBase64URL(token.substr(first + 1, second - first - 1));
  if (!payload) return util::wrap("failed to decode JWT payload", payload.error());
  std::int64_t exp = 0;
  try {
    auto claims = nlohmann::json::parse(*payload);
    if (!claims.is_object()) return util::fail("failed to parse JWT claims: not a JSON object");
    // A missing or null exp leaves exp at 0, which is refused below in the same way as an explicit
    // 0.
    if (auto it = claims.find("exp"); it != claims.end() && !it->is_null()) {
      if (!it->is_number_integer()) return util::fail("failed to parse JWT claims: exp is not an integer");
      exp = it->get<std::int64_t>();
    }
  } catch (const nlohmann::json::exception& e) {
    return util::fail(fmt::format("failed to parse JWT claims: {}", e.what()));
  }
  if (exp == 0) return util::fail("JWT has no exp claim");
  // exp counts seconds since the Unix epoch.
  return std::chrono::system_clock::time_point(std::chrono::seconds(exp));
}

std::chrono::milliseconds RefreshWait(std::chrono::system_clock::time_point expiry,
                                      std::chrono::system_clock::time_point now, std::chrono::milliseconds minimum) {
  // Example with a one-minute minimum: an expiry three hours away gives a 2 h wait, while an
  // expiry 30 minutes away gives a negative wait, so the minimum is used.
  auto wait = expiry - kRefreshAhead - now;
  if (wait < minimum) return minimum;
  return std::chrono::round<std::chrono::seconds>(wait);
}

void startTokenRefresh(const Context& ctx, const api::Client& client, const TokenFileManager& tokens,
                       const std::string& sessionID, std::string token, RefreshTiming timing) {
  auto id = util::shortID(sessionID);
  for (;;) {
    auto expiry = ParseJWTExpiry(token);
    if (!expiry) {
      LogOut(fmt::format("[token-refresh] Failed to parse token expiry for session {}: {}", id,
                         expiry.error().message));
      return;
    }
    auto wait = RefreshWait(*expiry, std::chrono::system_clock::now(), timing.minimumWait);
    LogOut(fmt::format("[token-refresh] Session {}: token expires {}, refresh in {}", id, localTime(*expiry),
                       util::formatDuration(wait)));
    // WaitFor returns true when the context is cancelled, and that ends the loop.
    if (ctx.WaitFor(wait)) return;

    auto fresh = client.RefreshWorkspaceToken(sessionID, token);
    if (!fresh) {
      LogOut(fmt::format("[token-refresh] Failed to refresh token for session {}: {}", id, fresh.error().message));
      // After retryPause the loop starts over with the same token, so its wait is computed again
      // from the old expiry.
      if (ctx.WaitFor(timing.retryPause)) return;
      continue;
    }
    // The agent may have ended while the request was out; its folder is gone
    // and must not come back.
    if (ctx.Cancelled()) return;
    if (auto written = tokens.Write(sessionID, *fresh); !written) {
      LogOut(fmt::format("[token-refresh] Failed to write refreshed token for session {}: {}", id,
                         written.error().message));
      // A failed write also starts over with the old token, which the next round refreshes again
      // after the wait computed from that token's expiry.
      continue;
    }
    LogOut(fmt::format("[token-refresh] Token refreshed for session {}", id));
    // Only a token that was written replaces the one the next round parses and sends.
    token = std::move(*fresh);
  }
}

}  // namespace qvdaemon
