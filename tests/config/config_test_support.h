/*
 * Gives the config tests a disposable HOME, built from testing_support::TempHome and HomeEnv, with
 * paths to ~/.config/qv/config.yaml and helpers to write and read it.
 */
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "support/isolated_env.h"
#include "support/temp_home.h"

namespace config_testing {

// A throw-away HOME with every variable the configuration reads cleared.
class TempHome {
 public:
  // home_ is built from tmp_, which works only because tmp_ is declared first.
  TempHome() : home_(tmp_.path().string()) {}

  const std::string& home() const { return home_; }
  std::string dir() const { return home_ + "/.config/qv"; }
  std::string file() const { return dir() + "/config.yaml"; }
  testing_support::EnvGuard& env() { return env_; }

  void write(const std::string& content) const { tmp_.write(".config/qv/config.yaml", content); }
  std::string read() const { return readFile(file()); }

  // Binary mode returns the bytes exactly as stored, with no line-ending changes.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  testing_support::TempHome tmp_;
  std::string home_;
  // Declared after tmp_, so the temporary HOME exists before the environment is pointed at it.
  testing_support::HomeEnv env_{tmp_};
};

}  // namespace config_testing
