// The configuration file of a temporary home, written and read back through
// the configuration layer itself, so the end-to-end tests of the context
// commands compare contexts rather than YAML layout.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "support/isolated_env.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace e2e {

// A context as the tests spell it: name, URL, token, API key, user.
inline config::NamedContext named(std::string name, std::string url, std::string token = "",
                                  std::string key = "", std::string user = "") {
  return config::NamedContext{std::move(name), config::Context{std::move(url), std::move(token), std::move(key),
                                                                std::move(user)}};
}

inline std::filesystem::path configFile(const testing_support::TempHome& home) {
  return home.configDir() / "config.yaml";
}

// Loading and saving read HOME of this process; HomeEnv pins it. The file is
// read as stored: no context chosen, no variables applied.
inline void writeConfig(const testing_support::TempHome& home, const config::Config& cfg) {
  testing_support::HomeEnv env(home);
  auto saved = config::Save(cfg);
  ASSERT_TRUE(saved) << saved.error().message;
}

inline config::Config readConfig(const testing_support::TempHome& home) {
  testing_support::HomeEnv env(home);
  auto loaded = config::Load(config::Selection{});
  EXPECT_TRUE(loaded) << loaded.error().message;
  return loaded ? *loaded : config::Config{};
}

// A run of qv in `home`, with `env` added to its clean environment.
inline testing_support::RunResult runIn(const testing_support::TempHome& home, const std::vector<std::string>& args,
                                        std::vector<std::pair<std::string, std::string>> env = {}) {
  testing_support::RunOptions options;
  options.home = &home;
  options.env = std::move(env);
  return testing_support::runQv(args, options);
}

inline std::filesystem::perms modeOf(const std::filesystem::path& path) {
  return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

}  // namespace e2e

namespace config {

// Readable failures when two configurations differ.
inline void PrintTo(const Config& cfg, std::ostream* os) {
  *os << "current-context " << ::testing::PrintToString(cfg.current_context);
  for (const auto& n : cfg.contexts) {
    *os << "\n  " << ::testing::PrintToString(n.name) << ": url " << ::testing::PrintToString(n.context.api_url)
        << " token " << ::testing::PrintToString(n.context.token) << " key "
        << ::testing::PrintToString(n.context.api_key) << " user " << ::testing::PrintToString(n.context.user);
  }
}

}  // namespace config
