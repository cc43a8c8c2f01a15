// grep, query, query board, query help and update-workspace-status as a user
// runs them: how flags become the request (query string or JSON body), what
// prints for results, empty results and failures, and the column preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Sent;
using e2e::taskJSON;
using testing_support::RecordedRequest;
using testing_support::Reply;

const std::string A = "aaaaaaaa-1111-4111-8111-111111111111";
const std::string B = "bbbbbbbb-2222-4222-8222-222222222222";
const std::string kRefused = R"({"message":"refused"})";

// Two tasks and the table they print as.
const std::string kTwoTasks =
    taskJSON(A, "Fix login", "todo", R"(["bug","auth"])") + "," + taskJSON(B, "Login page polish", "in-progress");
const std::string kTable =
    "ID        STATUS       TITLE              TAGS\n"
    "--        ------       -----              ----\n"
    "aaaaaaaa  todo         Fix login          bug, auth\n"
    "bbbbbbbb  in-progress  Login page polish  \n";

class Search : public e2e::ServiceRun {};

// --- query help -----------------------------------------------------------------

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

TEST_F(Search, QueryHelpPrintsTheReferenceInUnderlinedSectionsWithoutConfiguration) {
  auto result = runUnconfigured({"query", "help", "ignored", "words"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_TRUE(out.starts_with("\nQUERY SYNTAX REFERENCE\n======================\n\n"
                              "The query command supports SQL-like filtering syntax for searching tasks.\n\n"
                              "OPERATORS\n---------\n  =              Equal to\n"))
      << out;
  EXPECT_TRUE(out.ends_with("\n\nTIPS\n----\n1. Always quote string values with single quotes: 'value'\n"
                            "2. Use ILIKE instead of LIKE for case-insensitive searches\n"
                            "3. Combine multiple conditions with AND/OR for precise filtering\n"
                            "4. Custom metadata fields let you query any data you've stored on tasks\n"
                            "5. Use parentheses to group complex expressions\n\n"))
      << out;
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << "blocks are separated by exactly one empty line";

  // Every section heading is underlined to its own length, in this order.
  const std::vector<std::string> headings = {"QUERY SYNTAX REFERENCE", "OPERATORS", "LOGICAL OPERATORS",
                                             "BUILT-IN FIELDS", "CUSTOM FIELDS", "PATTERN MATCHING",
                                             "DATE FORMATS", "EXAMPLES", "FLAGS", "TIPS"};
  std::vector<std::string> found;
  auto lines = splitLines(out);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& under = lines[i + 1];
    if (!under.empty() && under.find_first_not_of("=-") == std::string::npos) {
      EXPECT_EQ(under.size(), lines[i].size()) << lines[i];
      found.push_back(lines[i]);
    }
  }
  EXPECT_EQ(found, headings);

  const std::vector<std::string> samples = {
      "\nCUSTOM FIELDS\n-------------\nYou can also query custom fields using the cf. prefix:\n\n"
      "  cf.priority      Custom priority field\n",
      "  check_in_count Number of check-ins (integer)\n",
      "  %text      Matches anything ending with \"text\"\n",
      "  '2024-12-31T23:59:59Z'    Date and time with timezone\n",
      "\nEXAMPLES\n--------\n\nBasic Filtering:\n",
      "  qv query \"title ILIKE '%urgent%'\"              # Case-insensitive\n",
      "  qv query \"(status = 'todo' OR status = 'doing') AND deadline < '2024-12-31'\"\n",
      "  --order string   Sort direction: asc or desc (default: desc)\n",
  };
  for (const auto& sample : samples) EXPECT_NE(out.find(sample), std::string::npos) << sample;
}

}  // namespace
