// `qv skills`, the hidden command a workspace's agent command line runs for
// its system prompt: the built-in texts, no service, no trace in help.
#include <gtest/gtest.h>

#include <string>

#include "builtin/skills.h"
#include "support/fake_service.h"
#include "support/run_qv.h"

namespace skills_e2e_test {

using testing_support::FakeService;
using testing_support::RunOptions;
using testing_support::runQv;

TEST(Skills, PrintsTheBuiltInTextsInCatalogueOrderWithoutTheService) {
  std::string expected;
  for (const auto& skill : builtin::Skills()) {
    if (!expected.empty()) expected += '\n';
    expected += skill.content;
    if (!expected.ends_with('\n')) expected += '\n';
  }
  // Credentials and a service are there to show that neither is used.
  FakeService service;
  RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "key"}};
  auto result = runQv({"skills"}, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected);
  EXPECT_TRUE(service.requests().empty());
  // Without any configuration or credential it works the same.
  EXPECT_EQ(runQv({"skills"}).out, expected);
}

TEST(Skills, IsLeftOutOfHelpAndSuggestions) {
  auto help = runQv({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.find("\n  skills "), std::string::npos) << help.out;
  auto typo = runQv({"skill"});
  EXPECT_EQ(typo.err.find("\tskills\n"), std::string::npos) << typo.err;
  auto extra = runQv({"skills", "extra"});
  EXPECT_EQ(extra.exitCode, 1);
}

}  // namespace
