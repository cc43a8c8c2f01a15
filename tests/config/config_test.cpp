/*
 * Tests the in-memory Config: which context and values a command ends up with, the context list
 * operations, and the source report from ResolveEffective. A Selection holds the --context flag
 * first, then QV_* values: context, apiURL, apiKey, token and authToken. Getters such as
 * GetCurrentContext, GetAPIURL and GetAuthToken lay these values over the stored contexts without
 * changing them. Tests that need a file load it through TempHome; the others build a Config
 * directly with twoContexts.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_support.h"

namespace config_test {

using config::Config;
using config::Context;
using config::NamedContext;
using config_testing::TempHome;

const std::string kDefaultURL(config::kDefaultAPIURL);

// "work" is current and has a token and a user. "home" has only an API key. The operation tests
// rely on this order and these fields.
Config twoContexts() {
  Config c;
  c.current_context = "work";
  c.contexts = {{"work", {"https://work.example/api/v1", "wtoken", "", "ann"}},
                {"home", {"https://home.example", "", "hkey", ""}}};
  return c;
}

TEST(DefaultEndpoint, IsAnHTTPSURLEndingInTheAPIPath) {
  EXPECT_TRUE(kDefaultURL.starts_with("https://"));
  EXPECT_TRUE(kDefaultURL.ends_with("/api/v1"));
}

// Which URL, API key and token a command ends up with, over the --context
// flag, the QV_* variables and the file.
TEST(Precedence, FlagEnvironmentAndFileCombineAsDocumented) {
  // "bare" has an empty api_url, so it shows the fallback to the default URL.
  const std::string file =
      "current-context: work\n"
      "contexts:\n"
      "  - name: work\n"
      "    context:\n"
      "      api_url: https://work.example/api/v1\n"
      "      token: file-token\n"
      "      api_key: file-key\n"
      "  - name: bare\n"
      "    context:\n"
      "      api_url: ''\n";
  struct Case {
    const char* label;
    bool withFile;
    std::string flag, qvContext, envURL, envKey, envToken;
    std::string name, url, key, token;
  };
  // Without a flag, each QV_* value replaces its own field. A flag naming a stored context ignores
  // the QV_* values entirely. A flag or QV_CONTEXT naming no stored context gives an empty context
  // with the default URL, topped up by the QV_* values. With no file, the name is always
  // "default", but the QV_* values still apply.
  const Case cases[] = {
      {"file only", true, "", "", "", "", "", "work", "https://work.example/api/v1", "file-key", "file-token"},
      {"env replaces each field", true, "", "", "https://env.example", "env-key", "env-token", "work",
       "https://env.example", "env-key", "env-token"},
      {"QV_CONTEXT picks a context", true, "", "bare", "", "", "", "bare", kDefaultURL, "", ""},
      {"QV_CONTEXT naming nothing gives a fresh context", true, "", "ghost", "", "", "env-token", "ghost",
       kDefaultURL, "", "env-token"},
      {"flag naming a context ignores env", true, "work", "bare", "https://env.example", "env-key", "env-token",
       "work", "https://work.example/api/v1", "file-key", "file-token"},
      {"flag naming no context takes env", true, "ghost", "", "https://env.example", "env-key", "env-token",
       "ghost", "https://env.example", "env-key", "env-token"},
      {"flag naming no context without env", true, "ghost", "", "", "", "", "ghost", kDefaultURL, "", ""},
      {"no file: always default", false, "", "", "", "", "", "default", kDefaultURL, "", ""},
      {"no file, flag and QV_CONTEXT ignored", false, "work", "other", "", "env-key", "", "default", kDefaultURL,
       "env-key", ""},
      {"no file, env applies even with the flag", false, "work", "", "https://env.example", "", "env-token",
       "default", "https://env.example", "", "env-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    if (c.withFile) home.write(file);
    // The flag is the first field; the QV_* values go into the second by designated initializers.
    const config::Selection selection{c.flag, {.context = c.qvContext, .apiURL = c.envURL, .apiKey = c.envKey,
                                               .token = c.envToken}};
    auto cfg = config::Load(selection);
    ASSERT_TRUE(cfg) << cfg.error().message;
    EXPECT_EQ(cfg->current_context, c.name);
    Context current = cfg->GetCurrentContext(selection);
    EXPECT_EQ(cfg->GetAPIURL(selection), c.url);
    EXPECT_EQ(current.api_key, c.key);
    EXPECT_EQ(current.token, c.token);
    // The API key wins over the token as the credential sent. Either one counts as logged in.
    EXPECT_EQ(cfg->GetAuthToken(selection), c.key.empty() ? c.token : c.key);
    EXPECT_EQ(cfg->IsLoggedIn(selection), !c.key.empty() || !c.token.empty());
    EXPECT_EQ(cfg->IsUsingAPIKey(selection), !c.key.empty());
  }
}

// The returned context is a copy with the QV token laid over it; the stored "work" keeps "wtoken".
TEST(GetCurrentContext, NeverChangesTheStoredRecord) {
  Config c = twoContexts();
  const config::Selection selection{"", {.token = "env-token"}};
  EXPECT_EQ(c.GetCurrentContext(selection).token, "env-token");
  EXPECT_EQ(c.GetContext("work")->token, "wtoken");
  // An empty api_url falls back to the default only in GetAPIURL.
  c.GetContext("work")->api_url = "";
  EXPECT_EQ(c.GetCurrentContext(selection).api_url, "");
  EXPECT_EQ(c.GetAPIURL(selection), kDefaultURL);
}

// GetContextNames returns the names sorted, duplicates included. GetContext matches
// case-sensitively and returns the first match. SetContext replaces a record in place, keeping its
// position, or appends a new one. UseContext refuses unknown names and leaves the current context
// as it was.
TEST(ContextOperations, LookupChangeAndOrder) {
  TempHome home;
  Config c = twoContexts();
  c.contexts.push_back({"alpha", {}});
  c.contexts.push_back({"work", {"https://shadowed", "", "", ""}});  // a second "work": never found
  EXPECT_EQ(c.GetContextNames(), (std::vector<std::string>{"alpha", "home", "work", "work"}));
  EXPECT_EQ(c.GetContext("work")->token, "wtoken");
  EXPECT_EQ(c.GetContext("Work"), nullptr);

  c.GetContext("home")->user = "bob";
  EXPECT_EQ(c.contexts[1].context.user, "bob");

  c.SetContext("home", {"https://new", "t", "", ""});
  EXPECT_EQ(c.contexts[1].name, "home");
  EXPECT_EQ(c.contexts[1].context.api_url, "https://new");
  c.SetContext("zeta", {"https://z", "", "", ""});
  EXPECT_EQ(c.contexts.back().name, "zeta");

  EXPECT_TRUE(c.UseContext("alpha"));
  EXPECT_EQ(c.current_context, "alpha");
  EXPECT_FALSE(c.UseContext("ghost"));
  EXPECT_EQ(c.current_context, "alpha");
}

// Deleting the current context moves current to the first remaining entry; deleting the last entry
// leaves it empty. Deleting a missing name returns false.
TEST(ContextOperations, DeletingTheCurrentContextFallsBackToTheFirstRemaining) {
  Config c = twoContexts();
  c.contexts.push_back({"third", {}});
  EXPECT_TRUE(c.DeleteContext("work"));
  EXPECT_EQ(c.current_context, "home");
  ASSERT_EQ(c.contexts.size(), 2u);
  EXPECT_EQ(c.contexts[1].name, "third");
  EXPECT_FALSE(c.DeleteContext("work"));
  EXPECT_TRUE(c.DeleteContext("third"));
  EXPECT_EQ(c.current_context, "home");  // not the current one: unchanged
  EXPECT_TRUE(c.DeleteContext("home"));
  EXPECT_EQ(c.current_context, "");
  EXPECT_TRUE(c.contexts.empty());
}

// A name that already exists is refused, even when it is the same as the old name. The missing
// name is quoted with its inner quote escaped. Renaming the current context also renames
// current_context.
TEST(ContextOperations, RenameRefusesExistingAndMissingNames) {
  Config c = twoContexts();
  auto self = c.RenameContext("work", "work");
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().message, "context \"work\" already exists");
  auto missing = c.RenameContext("gh\"ost", "new");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "context \"gh\\\"ost\" not found");
  ASSERT_TRUE(c.RenameContext("work", "job"));
  EXPECT_EQ(c.current_context, "job");
  EXPECT_EQ(c.contexts[0].name, "job");
  ASSERT_TRUE(c.RenameContext("home", "house"));
  EXPECT_EQ(c.current_context, "job");
}

// Sources seen here are "config", "env", "flag-context" and "none", the last used when there is no
// credential. A session authToken and an env URL count as "env", while QV_API_KEY counts as
// "config". A flag overrides both env values.
TEST(ResolveEffective, ReportsValuesAndTheirSources) {
  struct Case {
    const char* label;
    std::string flag, envURL, authToken, envKey;
    bool loggedIn;
    std::string url, credential, urlSource, credentialSource;
  };
  const std::string fileURL = "https://work.example/api/v1";
  const Case cases[] = {
      {"from the file", "", "", "", "", true, fileURL, "wtoken", "config", "config"},
      {"nothing at all", "", "", "", "", false, fileURL, "", "config", "none"},
      {"env URL and session token", "", "https://env", "session", "", true, "https://env", "session", "env", "env"},
      {"QV_API_KEY counts as config", "", "", "", "env-key", true, fileURL, "env-key", "config", "config"},
      {"flag wins over env", "work", "https://env", "session", "", true, fileURL, "wtoken", "flag-context",
       "flag-context"},
      {"flag without a credential", "work", "", "", "", false, fileURL, "", "flag-context", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Config cfg = twoContexts();
    // Clearing the token leaves "work" without any credential; "home" has a key but is not
    // current.
    if (!c.loggedIn) cfg.GetContext("work")->token = "";
    const config::Selection selection{c.flag, {.apiURL = c.envURL, .apiKey = c.envKey, .authToken = c.authToken}};
    config::Effective e = cfg.ResolveEffective(selection);
    EXPECT_EQ(e.apiURL, c.url);
    EXPECT_EQ(e.credential, c.credential);
    EXPECT_EQ(e.urlSource, c.urlSource);
    EXPECT_EQ(e.credentialSource, c.credentialSource);
  }
}

}  // namespace
