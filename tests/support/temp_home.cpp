/*
 * Makes a uniquely named folder under the system temp directory for tests to write and read files
 * in. It is removed on destruction after owner permissions are restored, so folders a test made
 * unwritable do not block removal.
 */
#include "support/temp_home.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "qv-home-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary home folder");
  path_ = pattern;
}

TempHome::~TempHome() {
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  // A test may have left a folder without write permission behind.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, so folders outside the home are never given new permissions.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  // All errors go to ec, so the destructor never throws; what cannot be removed stays.
  fs::remove_all(path_, ec);
}

void TempHome::write(const fs::path& relative, const std::string& content) const {
  fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + full.string());
}

std::optional<std::string> TempHome::read(const fs::path& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  // A missing or unreadable file gives nullopt, unlike an empty file, which gives "".
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempHome::exists(const fs::path& relative) const {
  std::error_code ec;
  return fs::exists(path_ / relative, ec);
}

}  // namespace testing_support
