// What the daemon's tests share: a temporary home (the daemon's folders live
// there), a fake service with a client of it, and stand-in programs.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "api/client.h"
#include "daemon/base64.h"
#include "support/fake_service.h"
#include "support/isolated_env.h"
#include "support/eventually.h"
#include "support/temp_home.h"

namespace daemon_test {

using testing_support::eventually;

inline int modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Writes an executable script.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A JWT whose payload is `claims`; header and signature are never read.
inline std::string jwt(const std::string& claims) {
  std::string payload = qvdaemon::EncodeBase64(claims).value();
  while (!payload.empty() && payload.back() == '=') payload.pop_back();
  for (char& c : payload) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return "eyJhbGciOiJub25lIn0." + payload + ".sig";
}

inline std::string expiringIn(std::chrono::system_clock::duration d, const std::string& subject = "agent") {
  auto exp =
      std::chrono::duration_cast<std::chrono::seconds>((std::chrono::system_clock::now() + d).time_since_epoch())
          .count();
  return jwt(R"({"sub":")" + subject + R"(","exp":)" + std::to_string(exp) + "}");
}

class DaemonTest : public ::testing::Test {
 protected:
  DaemonTest() : env_(home_) { client_.emplace(api::NewClient(service_.url(), "daemon-key")); }

  const testing_support::TempHome& home() const { return home_; }
  testing_support::FakeService& service() { return service_; }
  const api::Client& client() const { return *client_; }

  // The requests of one method and path, in arrival order.
  std::vector<testing_support::RecordedRequest> sent(std::string_view method, std::string_view path) {
    return service_.requestsFor(method, path);
  }

 private:
  testing_support::TempHome home_;
  testing_support::HomeEnv env_;
  testing_support::FakeService service_;
  std::optional<api::Client> client_;
};

}  // namespace daemon_test
