// The home folder rule every component shares.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "support/env_guard.h"
#include "sys/home.h"

namespace sys {
namespace home_test {

// A HOME that is set and non-empty is used as given, while an empty or unset HOME falls back to
// the current user's password database entry; ConfigDir is always that folder plus "/.config/qv".
TEST(HomeDir, IsHOMEWhenSetAndThePasswordDatabasesOtherwise) {
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr) << "the test user has no password database entry";
  const std::string fromDatabase = pw->pw_dir;
  const struct {
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {"/somewhere/else", "/somewhere/else"},
      {"", fromDatabase},
      {std::nullopt, fromDatabase},
  };
  for (const auto& c : cases) {
    // A new guard for each case, so each case sets or unsets HOME on its own.
    testing_support::EnvGuard env;
    if (c.home) env.set("HOME", *c.home);
    else env.unset("HOME");
    EXPECT_EQ(HomeDir().value_or("(failed)"), c.expected) << c.home.value_or("(unset)");
    EXPECT_EQ(ConfigDir().value_or("(failed)"), c.expected + "/.config/qv") << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace sys
