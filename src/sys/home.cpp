/*
 * Finds the home folder, from HOME first and then the password database, and derives qv's config
 * folder from it.
 */
#include "sys/home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace sys {

util::Result<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
  return util::fail("$HOME is not defined");
}

util::Result<std::string> ConfigDir() {
  auto home = HomeDir();
  // A failure passes through unchanged, keeping its message.
  if (!home) return home;
  return *home + "/.config/qv";
}

}  // namespace sys
