#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace testing_support {

// A fresh, empty home folder for one test, removed with everything in it when
// the object goes away. Tests pre-write files (the configuration) into it and
// read what the program left there.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // ~/.config/qv
  std::filesystem::path configDir() const { return path_ / ".config" / "qv"; }

  // Writes a file at a path relative to the home, creating its folders.
  void write(const std::filesystem::path& relative, const std::string& content) const;
  std::optional<std::string> read(const std::filesystem::path& relative) const;
  bool exists(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
