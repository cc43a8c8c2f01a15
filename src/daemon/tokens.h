// Session tokens handed to agents through files: an agent's qv reads the file
// named by QV_TOKEN_FILE on every start, so rewriting the file is enough to
// give it a fresh token. The daemon renews each token an hour before it
// expires, for as long as the agent runs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "daemon/context.h"
#include "util/result.h"

namespace api {
class Client;
}

namespace qvdaemon {

// ~/.quorvane/sessions/<session ID>/token, folders 0700, file 0600.
class TokenFileManager {
 public:
  static util::Result<TokenFileManager> New();
  explicit TokenFileManager(std::string baseDir) : baseDir_(std::move(baseDir)) {}

  // Replaces the file atomically, so an agent never reads half a token.
  util::Status Write(std::string_view sessionID, std::string_view token) const;
  // Removes the token file, then the session's folder when it is empty;
  // silent when there is none.
  void Remove(std::string_view sessionID) const;
  std::string TokenPath(std::string_view sessionID) const;
  // Removes the token files of every session, and their folders once empty:
  // for a daemon that starts, which runs no session yet, any token there
  // was left by one that was killed. How many tokens went.
  int RemoveAll() const;

 private:
  std::string sessionDir(std::string_view sessionID) const;
  std::string baseDir_;
};

// The `exp` claim of a JWT; the signature is not checked.
util::Result<std::chrono::system_clock::time_point> ParseJWTExpiry(std::string_view token);

// The refresher's pauses; tests shorten them.
struct RefreshTiming {
  // The shortest wait before a renewal, however close the expiry.
  std::chrono::milliseconds minimumWait = std::chrono::minutes(5);
  // The pause after a failed renewal.
  std::chrono::milliseconds retryPause = std::chrono::minutes(5);
};

// How long to wait before renewing a token that expires at `expiry`: until an
// hour before, but at least the minimum; whole seconds.
std::chrono::milliseconds RefreshWait(std::chrono::system_clock::time_point expiry,
                                      std::chrono::system_clock::time_point now,
                                      std::chrono::milliseconds minimum = RefreshTiming{}.minimumWait);

// Renews the session's token before it expires and rewrites its file, until
// the context is cancelled or a token cannot be read.
void startTokenRefresh(const Context& ctx, const api::Client& client, const TokenFileManager& tokens,
                       const std::string& sessionID, std::string token, RefreshTiming timing = {});

}  // namespace qvdaemon
