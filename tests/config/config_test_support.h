#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/context_override.h"
#include "support/env_guard.h"

namespace config_testing {

// A throw-away HOME with every variable the configuration reads cleared, and
// the --context override reset afterwards.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-config-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    env_.set("HOME", home_);
    for (const char* name : {"QV_CONTEXT", "QV_API_URL", "QV_API_KEY", "QV_TOKEN", "QV_AUTH_TOKEN", "QV_TOKEN_FILE"})
      env_.unset(name);
    config::SetContextOverride("");
  }
  ~TempHome() {
    config::SetContextOverride("");
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  const std::string& home() const { return home_; }
  std::string dir() const { return home_ + "/.config/qv"; }
  std::string file() const { return dir() + "/config.yaml"; }
  testing_support::EnvGuard& env() { return env_; }

  void write(const std::string& content) const {
    std::filesystem::create_directories(dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::string read() const { return readFile(file()); }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  std::string home_;
  testing_support::EnvGuard env_;
};

}  // namespace config_testing
