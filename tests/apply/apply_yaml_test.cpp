// The YAML side of apply: the stream read document by document, the
// envelope checks, the coercion rules, and every kind's create and update
// requests as the fake service receives them.
#include "apply/apply_yaml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apply/apply_kinds.h"
#include "cmd/client_factory.h"
#include "cmd/service_client.h"
#include "support/sent.h"

namespace apply_yaml_test {

using apply::YamlValue;
using cmd_testing::LoggedInHome;
using testing_support::Reply;

// What every create or update answers: enough for each kind's message.
constexpr const char* kRecord =
    R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"Named","title":"Titled","label":"Labelled",)"
    R"("user_id":"u-agent","jobType":"task_creation","status":"pending","config":{"cwd":"/w"}})";

using testing_support::Sent;

// Outcome of one apply run: the returned status, the captured output and warnings, and the
// requests the fake service received, in the order it received them.
struct Applied {
  util::Status status;
  std::string out;
  std::string err;
  std::vector<Sent> sent;
};

// Each test builds a fresh fixture, so routes added with on() and the recorded requests do not
// carry over between tests. Within one test, the routes persist across every apply call it makes.
class ApplyYAML : public ::testing::Test {
 protected:
  // Any request that has no route of its own gets a 200 reply with kRecord. Every create or update
  // therefore reports the same record, which is why the expected messages read "Named (0a1b2c3d)",
  // the first eight characters of its id.
  ApplyYAML() {
    h.service.setFallback([](const testing_support::RecordedRequest&) { return Reply::json(200, kRecord); });
  }

  // Runs applyYAMLContent on the text, with output and warnings going to string streams and
  // connect building a client for a default Selection. It then takes the recorded requests and
  // clears them. Because of that clearing, a second call in the same test, or the next case in
  // expectCases, compares only the requests it caused.
  Applied apply(const std::string& text) {
    std::ostringstream out;
    std::ostringstream err;
    apply::ApplyContext ctx;
    ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
    ctx.out = &out;
    ctx.err = &err;
    ctx.toTerminal = false;
    // The function is copied into the context on each call, so a test must assign readerGone
    // before it calls apply. Later assignments do not reach a run already started.
    ctx.readerGone = readerGone;
    auto status = apply::applyYAMLContent(text, ctx);
    // The requests are read before they are cleared, so the result holds exactly the requests sent
    // during this one run.
    auto sent = testing_support::sentRequests(h.service);
    h.service.clearRequests();
    return {std::move(status), out.str(), err.str(), std::move(sent)};
  }

  // One row of a table-driven test: a single document, plus the exact requests, output and, when
  // set, warnings it must produce.
  struct KindCase {
    std::string name;
    std::string document;
    std::vector<Sent> sent;
    std::string out;
    // The warnings, when the case looks at them.
    std::optional<std::string> err = {};
  };

  // Runs the cases in order against the same fixture, so routes set before the call serve every
  // case. Each case must succeed. Warnings are compared only when the case gives them, so a case
  // that leaves err unset ignores what went to the warning stream.
  void expectCases(const std::vector<KindCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Applied r = apply(c.document);
      EXPECT_TRUE(r.status) << r.status.error().message;
      EXPECT_EQ(r.sent, c.sent);
      EXPECT_EQ(r.out, c.out);
      if (c.err) {
        EXPECT_EQ(r.err, *c.err);
      }
    }
  }

  LoggedInHome h;
  // Asked before each document, as the command asks of standard output.
  std::function<bool()> readerGone;
};

// Assembles one document. Metadata and spec lines come already indented by the caller. With no
// metadata, the "metadata:" key is written with a null value. For example, doc("Project", "  name:
// one\n") yields five lines: apiVersion, kind, metadata, spec and name. The line-number tests
// count on exactly that.
std::string doc(const std::string& kind, const std::string& spec, const std::string& metadata = "") {
  return "apiVersion: qv/v1\nkind: " + kind + "\nmetadata:\n" + metadata + "spec:\n" + spec;
}

// The spec of a one-document stream, read as the appliers see it.
YamlValue specOf(const std::string& specLines) {
  // The kind is X and there is no metadata, so the stream passes the reader while the spec keeps
  // whatever values the lines give. The appliers' envelope checks never run on it.
  auto docs = apply::readYAMLDocuments("apiVersion: qv/v1\nkind: X\nspec:\n" + specLines);
  EXPECT_TRUE(docs) << docs.error().message;
  // Taking front() is guarded, so a parse failure or an empty stream gives an empty YamlValue
  // after the expectation above records the failure.
  return docs && !docs->empty() ? docs->front().spec : YamlValue{};
}

// --- Coercion -------------------------------------------------------------------

TEST(SpecCoercion, FollowsTheTypesTheDocumentGives) {
  // The spec holds one key per scalar form: a plain word, a quoted number, an empty quoted text,
  // an integer, positive and negative floats, a boolean, a quoted boolean, a null, a mixed list
  // and an unquoted date.
  const YamlValue spec = specOf(
      "  text: hello\n  quoted: \"42\"\n  empty: \"\"\n  number: 42\n  float: 7.9\n  negative: -7.9\n"
      "  yes: true\n  word: \"true\"\n  none: null\n  list: [a, \"b\", 2024, true, null, [x], {k: v}, 1.50]\n"
      "  date: 2025-06-01\n");
  // specString returns only text scalars, whether plain or quoted. A number, a null or an absent
  // key all give nullopt. The plain date 2025-06-01 stays text rather than becoming a timestamp.
  EXPECT_EQ(apply::specString(spec, "text"), "hello");
  EXPECT_EQ(apply::specString(spec, "quoted"), "42");
  EXPECT_EQ(apply::specString(spec, "empty"), "");
  EXPECT_EQ(apply::specString(spec, "number"), std::nullopt);
  EXPECT_EQ(apply::specString(spec, "none"), std::nullopt);
  EXPECT_EQ(apply::specString(spec, "absent"), std::nullopt);
  EXPECT_EQ(apply::specString(spec, "date"), "2025-06-01");
  // specStringOr falls back when the text is empty, as well as when it is absent or not text. That
  // is why "empty" gives "UTC" here.
  EXPECT_EQ(apply::specStringOr(spec, "empty", "UTC"), "UTC");
  EXPECT_EQ(apply::specStringOr(spec, "text", "UTC"), "hello");
  EXPECT_EQ(apply::specStringOr(spec, "number", "UTC"), "UTC");

  // Numbers and booleans keep their text in a list; nulls and nested items go.
  EXPECT_EQ(apply::specList(spec, "list"), (std::vector<std::string>{"a", "b", "2024", "true", "1.50"}));
  // toStringSlice converts only lists; a scalar gives nullopt.
  EXPECT_EQ(apply::toStringSlice(*spec.find("text")), std::nullopt);

  // Only a boolean scalar counts as true. The quoted "true" is text and reads as false.
  EXPECT_TRUE(apply::toBool(*spec.find("yes")));
  EXPECT_FALSE(apply::toBool(*spec.find("word")));
  // toInt truncates toward zero, so 7.9 gives 7 and -7.9 gives -7. A quoted "42" is text and gives
  // 0; it is not parsed.
  EXPECT_EQ(apply::toInt(*spec.find("number")), 42);
  EXPECT_EQ(apply::toInt(*spec.find("float")), 7);
  EXPECT_EQ(apply::toInt(*spec.find("negative")), -7);
  EXPECT_EQ(apply::toInt(*spec.find("quoted")), 0);
  // toFloat64 reads integers and floats alike. Text gives 0.
  EXPECT_DOUBLE_EQ(apply::toFloat64(*spec.find("number")), 42);
  EXPECT_DOUBLE_EQ(apply::toFloat64(*spec.find("float")), 7.9);
  EXPECT_DOUBLE_EQ(apply::toFloat64(*spec.find("text")), 0);
}

// specMoney takes either a bare number, given the currency USD, or a mapping with amount and
// currency. A spec without the key succeeds with amount 0 and an empty currency. Text, null, lists
// and non-finite values are refused, with the error naming the path down to the nested amount.
TEST(SpecCoercion, MoneyAndItsRefusals) {
  struct Case {
    std::string spec;
    double amount;
    std::string currency;
    std::string error;
  };
  // Rows to note: {currency: ""} has no amount and gives 0 with an empty currency, just like the
  // absent key. A currency of 7 is not text, so it falls back to USD. An empty value after
  // "amount:" is null, not zero.
  const Case cases[] = {
      {"  other: 1\n", 0, "", ""},
      {"  amount: 12.5\n", 12.5, "USD", ""},
      {"  amount: 100\n", 100, "USD", ""},
      {"  amount: {amount: 500, currency: EUR}\n", 500, "EUR", ""},
      {"  amount: {currency: \"\"}\n", 0, "", ""},
      {"  amount: {amount: 5, currency: 7}\n", 5, "USD", ""},
      {"  amount: \"12.50\"\n", 0, "", "spec.amount must be a number, not the text \"12.50\""},
      {"  amount:\n", 0, "", "spec.amount must be a number, not null"},
      {"  amount: [1]\n", 0, "", "spec.amount must be a number, not a list"},
      {"  amount: {amount: \"5\"}\n", 0, "", "spec.amount.amount must be a number, not the text \"5\""},
      {"  amount: .inf\n", 0, "", "spec.amount must be a finite number, not .inf"},
      {"  amount: {amount: -.Inf}\n", 0, "", "spec.amount.amount must be a finite number, not -.Inf"},
      {"  amount: .NaN\n", 0, "", "spec.amount must be a finite number, not .NaN"},
  };
  for (const auto& c : cases) {
    auto money = apply::specMoney(specOf(c.spec), "amount");
    // An error row must fail with exactly that message. The continue skips the value checks, which
    // only apply to accepted rows.
    if (!c.error.empty()) {
      ASSERT_FALSE(money) << c.spec;
      EXPECT_EQ(money.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(money) << c.spec << money.error().message;
    EXPECT_DOUBLE_EQ(money->amount, c.amount) << c.spec;
    EXPECT_EQ(money->currency, c.currency) << c.spec;
  }
}

// Accepted forms, as the rows show: full RFC 3339 (keeping its offset and the .5 fraction), a
// date-time with no zone (read as UTC), a dashed date and a slashed date (both read as midnight
// UTC). Mixed separators, words, an impossible month or day, and empty text are refused.
TEST(SpecCoercion, ParseTimeTakesFourFormsAndNothingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"2025-06-01T09:30:00Z", "2025-06-01T09:30:00Z"},
      {"2025-06-01T09:30:00.5+02:00", "2025-06-01T09:30:00.5+02:00"},
      {"2025-06-01T09:30:00", "2025-06-01T09:30:00Z"},
      {"2025-06-01", "2025-06-01T00:00:00Z"},
      {"2025/06/01", "2025-06-01T00:00:00Z"},
      {"2025-06/01", ""},
      {"yesterday", ""},
      {"2025-13-45", ""},
      {"", ""},
  };
  for (const auto& [text, want] : cases) {
    auto t = apply::parseTime(text);
    // A refused text is compared as the empty string, so the rows whose wanted value is "" are the
    // ones expected to fail.
    EXPECT_EQ(t ? t->Format() : "", want) << text;
  }
}

// --- The stream -----------------------------------------------------------------

TEST(ReadYAMLDocuments, KeepsPlainAndQuotedScalarsApartAndReadsEnvelopeScalarsAsText) {
  // The stream holds three documents: the full one, an empty one between the two "---" lines, and
  // one with a kind only. Envelope scalars are read as text, so the id 123 becomes "123" and the
  // tag 7 becomes "7".
  auto docs = apply::readYAMLDocuments("apiVersion: qv/v1\nkind: Budget\nmetadata:\n  id: 123\n  tags: [a, 7]\nspec:\n"
                                     "  name: x\n---\n---\nkind: Board\n");
  ASSERT_TRUE(docs) << docs.error().message;
  ASSERT_EQ(docs->size(), 3u);
  EXPECT_EQ((*docs)[0].metadata.id, "123");
  EXPECT_EQ((*docs)[0].metadata.tags, (std::vector<std::string>{"a", "7"}));
  // The empty middle document has an empty kind. The last document has no spec key, and its spec
  // is null rather than an empty mapping.
  EXPECT_TRUE((*docs)[1].kind.empty());
  EXPECT_EQ((*docs)[2].kind, "Board");
  EXPECT_TRUE((*docs)[2].spec.isNull());
}

TEST(ReadYAMLDocuments, RefusesWhatItCannotReadSafely) {
  const std::pair<std::string, std::string> cases[] = {
      {"kind: Board\nspec: &a {name: x}\nother: *a\n", "line 2, column 7: anchors and aliases are not supported"},
      {"kind: Board\nspec:\n  name: a\n  name: b\n", "line 4, column 3: key \"name\" appears twice in one mapping"},
      {"kind: [Board]\n", "kind must be a scalar, not a list"},
      {"kind: Board\nspec: text\n", "spec must be a mapping, not the text \"text\""},
      {"kind: Board\nmetadata: [x]\n", "metadata must be a mapping, not a list"},
      {"kind: Board\nmetadata:\n  tags: a\n", "metadata.tags must be a list, not the text \"a\""},
      {"- a\n- b\n", "a resource document must be a mapping, not a list"},
      {"? [a]\n: b\n", "line 1, column 3: a mapping key must be a scalar"},
  };
  for (const auto& [text, message] : cases) {
    auto docs = apply::readYAMLDocuments(text);
    ASSERT_FALSE(docs) << text;
    EXPECT_EQ(docs.error().message, "document 1: failed to parse YAML: " + message) << text;
  }
}

TEST(ReadYAMLDocuments, SurvivesHostileInput) {
  // Deep nesting ends in an error, not a crash.
  auto deep = apply::readYAMLDocuments("spec: " + std::string(5000, '[') + std::string(5000, ']') + "\n");
  EXPECT_FALSE(deep);
  // Escaped control characters stay bytes of a text; a YAML file holds
  // only UTF-8, so other bytes are refused, naming where.
  auto odd = apply::readYAMLDocuments("kind: \"a\\x01\"\nspec: {name: \"\\t\"}\n");
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_EQ((*odd)[0].kind, "a\x01");
  EXPECT_EQ(apply::specString((*odd)[0].spec, "name"), "\t");
  // The offset counts bytes from the start, from 0. "kind: Board\n" is 12 bytes and "spec: {name:
  // \"" is 14, so the 0xFF byte sits at byte 26.
  auto invalid = apply::readYAMLDocuments("kind: Board\nspec: {name: \"\xff\"}\n");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "document 1: failed to parse YAML: byte 26: invalid leading UTF-8 octet");
  // A large mapping stays linear.
  std::string wide = "spec:\n";
  // Twenty thousand distinct keys in one mapping; the check is that every one of them arrives as
  // an entry.
  for (int i = 0; i < 20000; ++i) wide += "  k" + std::to_string(i) + ": v\n";
  auto big = apply::readYAMLDocuments(wide);
  ASSERT_TRUE(big) << big.error().message;
  EXPECT_EQ((*big)[0].spec.entries.size(), 20000u);
}

// Standard input has no extension: a stream is told from markdown by its
// first document, past a "---" line, comments and blanks: a mapping holding
// apiVersion, or kind together with spec. A task's own kind, and a task
// quoting a resource document below its first lines, stay markdown.
TEST(ResourceStream, IsToldByTheFirstDocumentsTopLevelKeys) {
  // Rows to note: a byte-order mark, CRLF line ends and quoted keys still count. A %YAML or %TAG
  // directive alone is enough. Root lists count, so they fail as resources instead of becoming
  // tasks. kind without spec, keys split across two documents, or "apiVersion:qv/v1" with no space
  // after the colon do not count. Keys found only below frontmatter, a heading or a code fence do
  // not count either.
  const std::pair<std::string, bool> cases[] = {
      {"apiVersion: qv/v1\nkind: Project\n", true},
      {"\n  apiVersion: qv/v1\nspec: {}\n", true},
      {"---\napiVersion: qv/v1\nkind: Project\nspec: {name: a}\n---\napiVersion: qv/v1\n", true},
      {"# my projects\napiVersion: qv/v1\nkind: Project\n", true},
      {"\n# a\n  # b\n---\n---\n\nkind: Project\n# c\napiVersion: qv/v1\n", true},
      {"\xEF\xBB\xBF--- # first\r\n\r\n\"kind\" : Project\r\n'apiVersion':\r\n  qv/v1\r\n", true},
      // Broken further on, it is still a stream: the reader reports where.
      {"---\napiVersion: qv/v1\nkind: Project\nspec: {name: a\n", true},
      {"kind: Project\nspec: {name: a\n", true},
      {"# mine\nkind: Project\nspec:\n\tname: a\n", true},
      // A directive, apiVersion alone, or kind with spec is enough: such a
      // stream missing a key is then refused as the same file is.
      {"kind: Project\nspec: {name: i}\n", true},
      {"---\nkind: Project\nspec:\n  apiVersion: qv/v1\n", true},
      {"---\napiVersion: qv/v1\n---\nkind: Project\n", true},
      {"# a\n%YAML 1.2\n---\nkind: Project\n", true},
      {"%TAG ! tag:example.com,2024:\n---\nspec: {}\n", true},
      {"{kind: Project, spec: {name: i}}\n", true},
      {"--- {apiVersion: qv/v1, kind: Project}\n", true},
      {"---\ntitle: Plan\nkind: epic\nspec: see the design\n---\nBody\n", true},
      // Resources listed at the root fail as in a file, never become a task.
      {R"([{"apiVersion": "qv/v1", "kind": "Project", "spec": {"name": "a"}}])", true},
      {"- apiVersion: qv/v1\n  kind: Project\n  spec: {name: a}\n", true},
      {"- a\n- kind: Project\n  spec: {}\n", true},
      // Markdown, as before.
      {"---\ntitle: Plan\n---\nBody\n", false},
      {"# Heading\n\nSome text: here\n", false},
      {"", false},
      {"---\n", false},
      {"%d of them\n", false},
      {"Costs {a lot}\n", false},
      // A task's own kind, in its frontmatter or on its first line.
      {"---\ntitle: Fix login\nkind: bug\n---\nThe login fails.\n", false},
      {"---\ntitle: Fix: login\nkind: bug\n---\nThe login fails.\n", false},
      {"kind: bug\nThe login fails after a minute.\n", false},
      {"kind: bug in the login page\n", false},
      {"\"kind\": Project\n", false},
      {"---\nkind: Project\n---\nspec: {}\n", false},
      // Braces and brackets of plain text; a flow mapping without the keys.
      {"{WIP} fix it\n", false},
      {"{WIP}\n", false},
      {"  {title: x}\n", false},
      {"{kind: Project, spec: {name: i}\n", false},
      {"[WIP] fix it\n", false},
      {"- buy milk\n- call Bob\n", false},
      {"- \n- [x\n", false},
      {"[]\n", false},
      // A task quoting a resource document below its frontmatter or heading.
      {"---\ntitle: Import fails\n---\napiVersion: qv/v1\nkind: Project\nspec: {name: a}\n", false},
      {"# Import fails\n\nApplying this:\n\n```yaml\napiVersion: qv/v1\nkind: Project\nspec:\n  name: a\n```\n",
       false},
      {"# Import fails\n\n```\nkind: Project\nspec: {name: a}\n```\n", false},
      {"# Import fails\n\n    apiVersion: qv/v1\n    kind: Project\n    spec:\n      name: a\n", false},
      {"Import fails:\n\n    apiVersion: qv/v1\n    kind: Project\n", false},
      // The keys must be top-level keys of the first document.
      {"---\ntitle: Plan\nspec:\n  kind: Project\n  apiVersion: qv/v1\n", false},
      {"---\ntitle: Plan\n...\nkind: Project\n", false},
      {"---\ntitle: Plan\n---\napiVersion: qv/v1\nkind: Project\n", false},
      {"---\napiVersion:qv/v1\nkind:Project\n", false},
      {"---\napiVersions: qv/v1\nkinds: Project\n", false},
      {"---\n\"apiVersion: qv/v1\n", false},
      {"- title: a\n  items: [{apiVersion: qv/v1}]\n", false},
      // Bytes that are not UTF-8 further on do not change the answer.
      {"apiVersion: qv/v1\nkind: Project\nspec:\n  name: Caf\xE9\n", true},
      {"---\ntitle: Caf\xE9 menu\nkind: bug\n---\n", false},
  };
  // isResourceStream is given raw text, including bytes that are not UTF-8. Its answer depends
  // only on the first document's top-level keys.
  for (const auto& [text, stream] : cases) EXPECT_EQ(apply::isResourceStream(text), stream) << text;
}

// The second document's kind is the lowercase "board", which is not a supported kind. The first
// and third documents are still sent, so two requests and two output lines are expected. The
// record lists only the failing document, by its 1-based number.
TEST_F(ApplyYAML, AFailingDocumentIsRecordedAndTheStreamGoesOn) {
  auto r = apply(doc("Project", "  name: one\n") + "---\n" + doc("board", "  name: two\n") + "---\n" +
                 doc("Project", "  name: three\n"));
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message, "errors applying YAML:\n  document 2: unsupported kind: board");
  EXPECT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.out, "Project created: Named (0a1b2c3d)\nProject created: Named (0a1b2c3d)\n");
}

TEST_F(ApplyYAML, ASyntaxErrorEndsTheStreamAfterTheDocumentsBeforeIt) {
  // The third document's flow mapping never closes. Documents 1 and 2 are applied, and the fourth
  // is never sent, even though it is well formed.
  auto r = apply(doc("Project", "  name: one\n") + "---\n" + doc("Project", "  name: two\n") +
                 "---\napiVersion: qv/v1\nkind: Project\nspec: {name: [unclosed\n---\n" +
                 doc("Project", "  name: four\n"));
  ASSERT_FALSE(r.status);
  EXPECT_TRUE(r.status.error().message.starts_with("errors applying YAML:\n  document 3: failed to parse YAML: line "))
      << r.status.error().message;
  EXPECT_EQ(r.sent.size(), 2u);
}

// Bytes that are not UTF-8 end the stream as a syntax error does: the
// whole documents before them are applied, nothing of theirs or after is
// sent, and the record names the document and the line, wherever the
// document markers stand.
TEST_F(ApplyYAML, BytesThatAreNotUTF8EndTheStreamAtTheirDocument) {
  const std::string one = doc("Project", "  name: one\n");  // five lines
  const struct {
    std::string text;
    std::string record;
    std::size_t sent;
  } rows[] = {
      {doc("Project", "  name: Caf\xE9\n"), "document 1: line 5 is not valid UTF-8", 0},
      {"# Caf\xE9\n" + one, "document 1: line 1 is not valid UTF-8", 0},
      {"---\n" + one + "---\n" + doc("Project", "  name: Caf\xE9\n") + "---\n" + one,
       "document 2: line 12 is not valid UTF-8", 1},
      {one + "--- {apiVersion: qv/v1, kind: Project, spec: {name: Caf\xE9}}\n", "document 2: line 6 is not valid UTF-8",
       1},
      {one + "...\n" + doc("Project", "  name: Caf\xE9\n"), "document 2: line 11 is not valid UTF-8", 1},
      {one + "---\n---\n" + doc("Project", "  name: \xC3\n"), "document 3: line 12 is not valid UTF-8", 1},
      {one + "\xEF\xBB\xBF---\n" + doc("Project", "  name: \xFF\n"), "document 2: line 11 is not valid UTF-8", 1},
      // A syntax error before them ends the stream first.
      {one + "---\nspec: {name: a\n---\n" + doc("Project", "  name: Caf\xE9\n"),
       "document 2: failed to parse YAML: line 8, column 1: did not find expected ',' or '}' (while parsing a "
       "flow mapping from line 7, column 7)",
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = apply(row.text);
    ASSERT_FALSE(r.status);
    EXPECT_EQ(r.status.error().message, "errors applying YAML:\n  " + row.record);
    EXPECT_EQ(r.sent.size(), row.sent);
  }
}

// A reader of the output that has gone stops the stream before the next
// document is sent: what it did could not be shown.
TEST_F(ApplyYAML, AReaderGoneBeforeADocumentStopsTheStreamThere) {
  // The hook answers false the first time and true every time after. Since it is asked before each
  // document, document 1 is sent and document 2 is stopped. asked ending at 2 shows it is not
  // asked again once the stream stops.
  int asked = 0;
  readerGone = [&asked] { return ++asked > 1; };
  auto r = apply(doc("Project", "  name: one\n") + "---\n" + doc("Project", "  name: two\n") + "---\n" +
                 doc("Project", "  name: three\n"));
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message,
            "errors applying YAML:\n"
            "  document 2: not applied: standard output was closed by its reader\n"
            "  no document after document 2 was applied");
  EXPECT_EQ(r.sent, (std::vector<Sent>{{"POST", "/api/v1/projects", R"({"name":"one"})"}}));
  EXPECT_EQ(r.out, "Project created: Named (0a1b2c3d)\n");
  EXPECT_EQ(asked, 2);
}

TEST_F(ApplyYAML, EnvelopeChecksAndNumbering) {
  // The documents are: kind only; an unknown key; a null spec; apiVersion v2; apiVersion without
  // kind; AgentCLI; an empty mapping {}; and an empty document after the last "---". Document 1
  // has a kind but is reported as missing apiVersion, so apiVersion is checked first. The last two
  // documents hold nothing and produce no record.
  auto r = apply("kind: Project\n---\nfoo: bar\n---\n" + doc("Project", "") + "---\napiVersion: v2\nkind: X\n"
                 "spec: {}\n---\napiVersion: qv/v1\nspec: {}\n---\n" + doc("AgentCLI", "  name: x\n") +
                 "---\n{}\n---\n");
  ASSERT_FALSE(r.status);
  // A document without apiVersion and kind is passed over only when it
  // holds nothing: keys the user wrote are refused, not dropped.
  EXPECT_EQ(r.status.error().message,
            "errors applying YAML:\n"
            "  document 1: missing apiVersion\n"
            "  document 2: missing apiVersion\n"
            "  document 3: missing spec\n"
            "  document 4: unsupported apiVersion: v2 (expected qv/v1)\n"
            "  document 5: missing kind\n"
            "  document 6: unsupported kind: AgentCLI");
  EXPECT_TRUE(r.sent.empty());

  // Blank text, whitespace, a tab, a lone marker, and a marker followed by its end all count as
  // empty input. A comment alone gets a different message, tested next.
  for (const std::string empty : {"", "  \n\n", "\t\n", "---\n", "---\n...\n"}) {
    auto none = apply(empty);
    ASSERT_FALSE(none.status);
    EXPECT_EQ(none.status.error().message, "nothing to apply: the YAML input is empty");
  }
  auto comment = apply("# only a comment\n");
  ASSERT_FALSE(comment.status);
  EXPECT_EQ(comment.status.error().message, "no YAML documents found");
  // An empty spec mapping passes the envelope and meets the kind's own check.
  auto board = apply(doc("Board", "  {}\n"));
  EXPECT_EQ(board.status.error().message, "errors applying YAML:\n  document 1: spec.name is required for Board");
}

// --- The kinds ------------------------------------------------------------------

constexpr const char* kFullID = "0a1b2c3d-1111-4222-8333-444455556666";

// The board's GET route lists one board, Sprint, under kFullID. The update case uses it to resolve
// its metadata id "sprint".
TEST_F(ApplyYAML, BoardsCreateWithTheirDefaultTagsInASecondRequestAndUpdateByName) {
  h.service.on("GET", "/api/v1/kanban/boards")
      .replyJSON(200, std::string(R"({"owned_boards":[{"id":")") + kFullID + R"(","name":"Sprint"}]})");
  const std::string boards = "/api/v1/kanban/boards";
  // On create, only mapping items become columns: the plain item is dropped. Unset column and
  // action fields go out as empty texts and zero. Default tags are sent in a second PUT to the id
  // in kRecord, with 2024 sent as text. An empty board_type is sent as written instead of taking
  // the private default, and an empty default_tags still sends a PUT with "{}". On update,
  // "sprint" matches the listed board named Sprint. Two GETs precede the PUT, and only the name is
  // sent.
  expectCases(
              {
                  {"create",
                   doc("Board", "  name: Sprint\n  columns:\n    - name: Todo\n      query: status:todo\n"
                                "      actions: [{trigger: x}]\n    - plain\n    - name: Done\n"
                                "  default_tags: [team, 2024]\n"),
                   {{"POST", boards,
                     R"({"name":"Sprint","board_type":"private","columns":[{"id":"","name":"Todo","order":0,)"
                     R"("query":"status:todo","actions":[{"field":"","value":"","operation":"","trigger":"x",)"
                     R"("source":""}]},{"id":"","name":"Done","order":0,"query":""}]})"},
                    {"PUT", boards + "/" + kFullID, R"({"default_tags":["team","2024"]})"}},
                   "Board created: Named (0a1b2c3d)\n"},
                  {"create with an empty type and no tags",
                   doc("Board", "  name: S\n  board_type: \"\"\n  default_tags: []\n"),
                   {{"POST", boards, R"({"name":"S","board_type":""})"}, {"PUT", boards + "/" + kFullID, "{}"}},
                   "Board created: Named (0a1b2c3d)\n"},
                  {"update by name",
                   doc("Board", "  name: Renamed\n  columns: []\n  board_type: shared\n", "  id: sprint\n"),
                   {{"GET", boards, ""},
                    {"GET", boards + "/" + kFullID, ""},
                    {"PUT", boards + "/" + kFullID, R"({"name":"Renamed"})"}},
                   "Board updated: Named (0a1b2c3d)\n"},
              });
}

// Columns that cannot be read are skipped as before, and each is named on
// the warning stream; so is an empty list on an update, which changes no
// column.
TEST_F(ApplyYAML, BoardColumnsThatCannotBeReadAreNamedInAWarning) {
  // Each unreadable item is named by its index and what it holds. On an update that sends columns,
  // the board is read first, so the GET comes before the PUT. A mapping in place of the list sends
  // no columns, and on an update no GET either. The escape \e in the text is shown as \x1b in the
  // warning. An empty list on a create is left out without a warning.
  const std::string boards = "/api/v1/kanban/boards";
  const std::string board = boards + "/" + kFullID;
  const std::string update = std::string("  id: ") + kFullID + "\n";
  const std::string created = "Board created: Named (0a1b2c3d)\n";
  const std::string updated = "Board updated: Named (0a1b2c3d)\n";
  const std::string notAMapping = " is not sent: a column is a mapping with a name and a query, not ";
  const std::string keepsColumns =
      "Warning: spec.columns is not sent: an update cannot remove every column; the board keeps its columns\n";
  expectCases({
      {"items that are texts, on a create", doc("Board", "  name: S\n  columns: [Todo, Done]\n"),
       {{"POST", boards, R"({"name":"S","board_type":"private"})"}}, created,
       "Warning: spec.columns[0]" + notAMapping + "the text \"Todo\"\n" + "Warning: spec.columns[1]" + notAMapping +
           "the text \"Done\"\n"},
      {"an item beside a column, on an update",
       doc("Board", "  columns:\n    - 7\n    - name: Done\n    - [x]\n", update),
       {{"GET", board, ""}, {"PUT", board, R"({"columns":[{"id":"","name":"Done","order":0,"query":""}]})"}}, updated,
       "Warning: spec.columns[0]" + notAMapping + "a number\n" + "Warning: spec.columns[2]" + notAMapping + "a list\n"},
      {"a mapping, on a create", doc("Board", "  name: S\n  columns:\n    Todo: status:todo\n"),
       {{"POST", boards, R"({"name":"S","board_type":"private"})"}}, created,
       "Warning: spec.columns is not sent: the columns are a list of mappings, not a mapping\n"},
      {"a mapping, on an update", doc("Board", "  columns: {name: Todo}\n", update), {{"PUT", board, "{}"}}, updated,
       "Warning: spec.columns is not sent: the columns are a list of mappings, not a mapping\n"},
      {"a text", doc("Board", "  name: S\n  columns: \"Todo\\e[2J\"\n"),
       {{"POST", boards, R"({"name":"S","board_type":"private"})"}}, created,
       "Warning: spec.columns is not sent: the columns are a list of mappings, not the text \"Todo\\x1b[2J\"\n"},
      {"an empty list, on an update", doc("Board", "  name: S\n  columns: []\n", update),
       {{"PUT", board, R"({"name":"S"})"}}, updated, keepsColumns},
      {"no value, on an update", doc("Board", "  columns:\n", update), {{"PUT", board, "{}"}}, updated, keepsColumns},
      {"an empty list, on a create", doc("Board", "  name: S\n  columns: []\n"),
       {{"POST", boards, R"({"name":"S","board_type":"private"})"}}, created, ""},
  });
}

TEST_F(ApplyYAML, BoardFailuresAndTheExtraFieldsWarning) {
  // With an empty board list, the name "nowhere" finds nothing, and the message names it.
  h.service.on("GET", "/api/v1/kanban/boards").replyJSON(200, R"({"owned_boards":[]})");
  auto missing = apply(doc("Board", "  name: x\n", "  id: nowhere\n"));
  EXPECT_EQ(missing.status.error().message,
            "errors applying YAML:\n  document 1: no board found with name 'nowhere' (use full UUID for ID-based "
            "lookup)");

  // The PUT for default tags fails after the create succeeded. The document still counts as
  // applied, and the failure is appended to the output line rather than written as a warning.
  h.service.on("PUT", std::string("/api/v1/kanban/boards/") + kFullID).replyJSON(500, R"({"message":"nope"})");
  auto warned = apply(doc("Board", "  name: x\n  default_tags: [a]\n"));
  EXPECT_TRUE(warned.status);
  EXPECT_EQ(warned.out, "Board created: Named (0a1b2c3d) (warning: failed to set extra fields: API error: nope)\n");
}

// A document names columns only: the ids, actions and orders of the board's
// own columns are taken from the board by name.
TEST(BoardColumns, AnUpdateKeepsWhatTheBoardHoldsForEachColumnItNames) {
  const std::vector<api::BoardColumn> current = {
      {.id = "c1", .name = "Todo", .order = 1, .actions = {{.field = "status", .trigger = "enter"}}},
      {.id = "c2", .name = "Done", .order = 2},
      {.id = "c3", .name = "Todo", .order = 5},
  };
  // Renders each column as id:name:order:first action field, so missing ids and kept actions show
  // up in one compared text.
  const auto shown = [](const std::vector<api::BoardColumn>& columns) {
    std::vector<std::string> out;
    for (const auto& c : columns)
      out.push_back(fmt::format("{}:{}:{}:{}", c.id, c.name, c.order, c.actions.empty() ? "" : c.actions[0].field));
    return out;
  };
  // Document columns carry only a name and the query "q". Every kept column must end with "q", so
  // the query always comes from the document.
  const auto named = [](std::vector<std::string> names) {
    std::vector<apply::DocumentColumn> columns;
    for (auto& name : names) columns.push_back({.column = {.name = std::move(name), .query = "q"}});
    return columns;
  };
  const struct {
    std::string name;
    std::vector<api::BoardColumn> current;
    std::vector<std::string> document;
    std::vector<std::string> sent;
  } cases[] = {
      {"unedited", current, {"Todo", "Done", "Todo"}, {"c1:Todo:1:status", "c2:Done:2:", "c3:Todo:5:"}},
      {"moved, added and renamed", current, {"Done", "New", "todo", "Todo"},
       {"c2:Done:2:", ":New:3:", ":todo:4:", "c1:Todo:5:status"}},
      {"each column matched once", current, {"Todo", "Todo", "Todo"}, {"c1:Todo:1:status", "c3:Todo:5:", ":Todo:6:"}},
      {"a new board's columns", {}, {"A", "B"}, {":A:0:", ":B:1:"}},
      {"a first order below zero", {{.id = "n", .name = "A", .order = -2}}, {"A", "B"}, {"n:A:-2:", ":B:-1:"}},
      {"the largest order", {{.id = "m", .name = "A", .order = INT64_MAX}}, {"A", "B"},
       {fmt::format("m:A:{}:", INT64_MAX), fmt::format(":B:{}:", INT64_MAX)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = apply::keepCurrentColumns(named(c.document), c.current);
    EXPECT_EQ(shown(kept), c.sent);
    for (const auto& column : kept) EXPECT_EQ(column.query, "q");
  }
}

// Columns on an update need the board's current columns. When reading them fails, no PUT follows,
// the only request is the failed GET, and nothing is printed.
TEST_F(ApplyYAML, ABoardUpdateWithColumnsThatCannotReadTheBoardSendsNothing) {
  h.service.on("GET", std::string("/api/v1/kanban/boards/") + kFullID).replyJSON(500, R"({"message":"gone"})");
  auto r = apply(doc("Board", "  name: x\n  columns:\n    - name: Todo\n", std::string("  id: ") + kFullID + "\n"));
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message, "errors applying YAML:\n  document 1: failed to get board: API error: gone");
  EXPECT_EQ(r.sent, (std::vector<Sent>{{"GET", std::string("/api/v1/kanban/boards/") + kFullID, ""}}));
  EXPECT_EQ(r.out, "");
}

// Rows to note: a budget uses only its first plan; without plans, the plan is the amount with
// monthly frequency. A budget update reads the budget, then PATCHes the name only. An account's
// metadata tags are not sent, and a missing balance goes out as amount 0 with an empty currency.
// An account update sends off_budget "yes" as false. An expense's date goes out as midnight UTC,
// and its tags go under metadata. An expense update sends amount 0 and an empty title. Income tags
// are sent when given, even empty, and left out when absent. Unknown or non-text project keys are
// dropped.
TEST_F(ApplyYAML, FinanceKinds) {
  expectCases(
      {
          {"budget create takes the first plan",
           doc("Budget", "  name: Food\n  amount: {amount: 500, currency: EUR}\n  starts_at: 2025-01-01\n"
                         "  plans:\n    - amount: {amount: 300}\n      frequency: weekly\n      reason: x\n"
                         "    - amount: 9\n"),
           {{"POST", "/api/v1/budget",
             R"({"name":"Food","plan":{"amount":300,"frequency":"weekly"},"initialAmount":500,)"
             R"("startsAt":"2025-01-01"})"}},
           "Budget created: Named (0a1b2c3d)\n"},
          {"budget create without plans",
           doc("Budget", "  name: Food\n  amount: {amount: 500, currency: EUR}\n"),
           {{"POST", "/api/v1/budget", R"({"name":"Food","plan":{"amount":500,"frequency":"monthly"},"initialAmount":500})"}},
           "Budget created: Named (0a1b2c3d)\n"},
          {"budget update sends the name only", doc("Budget", "  name: New\n  amount: 9\n", "  id: b-1\n"),
           {{"GET", "/api/v1/budget/b-1", ""}, {"PATCH", "/api/v1/budget/b-1", R"({"name":"New"})"}},
           "Budget updated: Named (0a1b2c3d)\n"},
          {"budget update without a name sends no name", doc("Budget", "  amount: 9\n", "  id: b-1\n"),
           {{"GET", "/api/v1/budget/b-1", ""}, {"PATCH", "/api/v1/budget/b-1", "{}"}},
           "Budget updated: Named (0a1b2c3d)\n"},
          {"account create", doc("Account", "  name: Bank\n  balance: 100\n  off_budget: true\n  notes: main\n",
                                 "  tags: [ignored]\n"),
           {{"POST", "/api/v1/account",
             R"({"name":"Bank","notes":"main","balance":{"amount":100,"currency":"USD"},"off_budget":true})"}},
           "Account created: Named (0a1b2c3d)\n"},
          {"an integer past 64 bits is sent as the double nearest to it",
           doc("Account", "  name: Bank\n  balance: 99999999999999999999\n"),
           {{"POST", "/api/v1/account",
             R"({"name":"Bank","balance":{"amount":1e+20,"currency":"USD"},"off_budget":false})"}},
           "Account created: Named (0a1b2c3d)\n"},
          {"account create without balance", doc("Account", "  name: Bank\n"),
           {{"POST", "/api/v1/account", R"({"name":"Bank","balance":{"amount":0,"currency":""},"off_budget":false})"}},
           "Account created: Named (0a1b2c3d)\n"},
          {"account update", doc("Account", "  name: \"\"\n  off_budget: \"yes\"\n", "  id: a-1\n"),
           {{"PUT", "/api/v1/account/a-1", R"({"off_budget":false})"}}, "Account updated: Named (0a1b2c3d)\n"},
          {"expense create",
           doc("Expense", "  amount: 12.5\n  title: Lunch\n  budget_id: b-1\n  account_id: a-1\n"
                          "  occurred_at: 2025-06-01\n", "  tags: [a, b]\n"),
           {{"POST", "/api/v1/expense",
             R"({"amount":{"amount":12.5,"currency":"USD"},"budgetId":"b-1","title":"Lunch",)"
             R"("payByAccount":"a-1","hidden":false,"occurredAt":"2025-06-01T00:00:00Z","metadata":{"tags":["a","b"]}})"}},
           "Expense created: Titled (0a1b2c3d)\n"},
          {"expense update", doc("Expense", "  amount: 0\n  title: \"\"\n", "  id: e-1\n  tags: [x]\n"),
           {{"PUT", "/api/v1/expense/e-1", R"({"amount":{"amount":0,"currency":"USD"},"title":""})"}},
           "Expense updated: Titled (0a1b2c3d)\n"},
          {"income create", doc("Income", "  title: Salary\n  source: Work\n", "  tags: [w]\n"),
           {{"POST", "/api/v1/income",
             R"({"amount":{"amount":0,"currency":""},"title":"Salary","source":"Work","tags":["w"]})"}},
           "Income created: Titled (0a1b2c3d)\n"},
          {"income update with empty tags", doc("Income", "  amount: {amount: 5}\n", "  id: i-1\n  tags: []\n"),
           {{"PUT", "/api/v1/income/i-1", R"({"amount":{"amount":5,"currency":"USD"},"tags":[]})"}},
           "Income updated: Titled (0a1b2c3d)\n"},
          {"income update without tags", doc("Income", "  title: T\n", "  id: i-1\n"),
           {{"PUT", "/api/v1/income/i-1", R"({"title":"T"})"}}, "Income updated: Titled (0a1b2c3d)\n"},
          {"project create", doc("Project", "  name: qv\n  cwd: /src\n  git_remote_url: g\n  other: 1\n"),
           {{"POST", "/api/v1/projects", R"({"name":"qv","cwd":"/src","git_remote_url":"g"})"}},
           "Project created: Named (0a1b2c3d)\n"},
          {"project update", doc("Project", "  description: d\n  cwd: 5\n", "  id: p-1\n"),
           {{"PUT", "/api/v1/projects/p-1", R"({"description":"d"})"}}, "Project updated: Named (0a1b2c3d)\n"},
      });
}

// Each of these fails before any request. An Expense amount of 0 counts as missing, and a name
// that is a number is not a name. A Workspace needs task_id even when its metadata has an id. The
// ScheduledJob rows show name checked first, then job_type, then cron_expression.
TEST_F(ApplyYAML, RequiredKeysAndUnreadableAmountsSendNothing) {
  const std::pair<std::string, std::string> cases[] = {
      {doc("Budget", "  amount: 5\n"), "spec.name is required for Budget"},
      {doc("Account", "  name: 5\n"), "spec.name is required for Account"},
      {doc("Expense", "  title: x\n"), "spec.amount is required for Expense"},
      {doc("Expense", "  amount: 0\n"), "spec.amount is required for Expense"},
      {doc("Expense", "  amount: \"12.50\"\n"), "spec.amount must be a number, not the text \"12.50\""},
      {doc("Income", "  title: t\n  amount: null\n"), "spec.amount must be a number, not null"},
      {doc("Account", "  name: n\n  balance: {amount: [1]}\n"), "spec.balance.amount must be a number, not a list"},
      {doc("Budget", "  name: n\n  plans: [{amount: x}]\n"),
       "spec.plans[0].amount must be a number, not the text \"x\""},
      {doc("Account", "  name: n\n  balance: .inf\n"), "spec.balance must be a finite number, not .inf"},
      {doc("Expense", "  amount: {amount: -.inf}\n", "  id: e-1\n"),
       "spec.amount.amount must be a finite number, not -.inf"},
      {doc("Budget", "  name: n\n  plans: [{amount: .nan}]\n"),
       "spec.plans[0].amount must be a finite number, not .nan"},
      {doc("Income", "  amount: 1\n"), "spec.title is required for Income"},
      {doc("Project", "  name: \"\"\n"), "spec.name is required for Project"},
      {doc("Skill", "  description: d\n"), "spec.name is required for Skill"},
      {doc("Prompt", "  template: t\n"), "spec.label is required for Prompt"},
      {doc("Agent", "  display_name: d\n"), "spec.name is required for Agent"},
      {doc("ScheduledJob", "  cron_expression: x\n"), "spec.name is required for ScheduledJob"},
      {doc("ScheduledJob", "  name: n\n  cron_expression: x\n"), "spec.job_type is required for ScheduledJob"},
      {doc("ScheduledJob", "  name: n\n  job_type: t\n"), "spec.cron_expression is required for ScheduledJob"},
      {doc("Workspace", "  prompt: p\n", "  id: x\n"), "spec.task_id is required for Workspace"},
  };
  for (const auto& [text, message] : cases) {
    auto r = apply(text);
    ASSERT_FALSE(r.status) << text;
    EXPECT_EQ(r.status.error().message, "errors applying YAML:\n  document 1: " + message);
    EXPECT_TRUE(r.sent.empty()) << text;
  }
}

// A time apply cannot read fails its document, naming the key, the value
// and the forms a time takes: sent without it, the record would keep its old
// time and the document pass for applied.
TEST_F(ApplyYAML, ATimeThatCannotBeReadFailsItsDocumentAndSendsNothing) {
  // The shared part of every message: the forms a time may take.
  const std::string forms =
      "must be a date or time (YYYY-MM-DD, YYYY/MM/DD, YYYY-MM-DDTHH:MM:SS in UTC, or RFC 3339 such as "
      "2026-03-01T23:30:00+05:30), not ";
  // Refused values include a space instead of T, an offset without a colon, February 30, a time
  // without seconds, a word, and empty text. The plain 20260301 is an integer and null is null, so
  // both are described by their type rather than quoted.
  const std::pair<std::string, std::string> values[] = {
      {"2026-03-01 23:30:00", "the text \"2026-03-01 23:30:00\""},
      {"2026-03-01T23:30:00+0530", "the text \"2026-03-01T23:30:00+0530\""},
      {"2026-02-30", "the text \"2026-02-30\""},
      {"2026-03-01T23:30", "the text \"2026-03-01T23:30\""},
      {"yesterday", "the text \"yesterday\""},
      {"\"\"", "the text \"\""},
      {"20260301", "a number"},
      {"null", "null"},
  };
  for (const auto& [value, described] : values) {
    // Each value is tried on create and update, for both Expense and Income. Every combination
    // must fail the same way, with no request and no output.
    for (const std::string metadata : {"", "  id: r-1\n"}) {
      for (const std::string kind : {"Expense", "Income"}) {
        SCOPED_TRACE(kind + " " + metadata + value);
        auto r = apply(doc(kind, "  amount: 1\n  title: t\n  occurred_at: " + value + "\n", metadata));
        ASSERT_FALSE(r.status);
        EXPECT_EQ(r.status.error().message,
                  "errors applying YAML:\n  document 1: spec.occurred_at " + forms + described);
        EXPECT_TRUE(r.sent.empty());
        EXPECT_EQ(r.out, "");
      }
    }
  }
  // A budget's start is sent as written, for the service to judge; one that
  // is not text at all is refused rather than left out.
  auto budget = apply(doc("Budget", "  name: n\n  starts_at: 20260301\n"));
  ASSERT_FALSE(budget.status);
  EXPECT_EQ(budget.status.error().message,
            "errors applying YAML:\n  document 1: spec.starts_at must be a date (YYYY-MM-DD), not a number");
  EXPECT_TRUE(budget.sent.empty());
}

TEST_F(ApplyYAML, IdentifiersFromDocumentsStayInsideTheirPathSegment) {
  // The slashes in the id are percent-encoded as %2F, so "x/../../projects/P1" stays inside one
  // segment after /budget/. The single request sent targets that encoded path.
  auto r = apply(doc("Budget", "  name: x\n", "  id: \"x/../../projects/P1\"\n"));
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.sent[0].target, "/api/v1/budget/x%2F..%2F..%2Fprojects%2FP1");
  // An id that is exactly ".." is refused outright, with nothing sent.
  auto dots = apply(doc("Project", "  name: x\n", "  id: \"..\"\n"));
  EXPECT_FALSE(dots.status);
  EXPECT_TRUE(dots.sent.empty());
}

TEST_F(ApplyYAML, AgentLayerKinds) {
  // Routes for name lookups: the CLI claude, the agent reviewer, and a job list where "abcd" is a
  // prefix of only the first id.
  h.service.on("GET", "/api/v1/agent-clis/name/claude").replyJSON(200, R"({"id":"cli-9","name":"claude"})");
  h.service.on("GET", "/api/v1/agents/name/reviewer").replyJSON(200, R"({"id":"ag-1","name":"reviewer"})");
  h.service.on("GET", "/api/v1/scheduled-jobs")
      .replyJSON(200, R"({"items":[{"id":"abcd1234-0000","jobType":"database_backup"},{"id":"ffff"}]})");
  // Agent create looks up its CLI by name, sends the skill 2 as text, and drops the empty
  // display_name. Agent update gets the agent by name and sends the given agent_cli_id without
  // looking up the name. Skill create fills in empty description and content; on update, the empty
  // description is sent but the empty content is not. A block scalar keeps its final newline, and
  // an empty template is dropped. An empty timezone becomes UTC, enabled false is not sent,
  // payload keys are renamed, and 7.0 goes out as 7. On update, the payload is read by the listed
  // job's type, and the quoted "30" is sent as 0.
  expectCases(
      {
          {"agent create resolves its CLI by name",
           doc("Agent", "  name: reviewer\n  skills: [review, 2]\n  agent_cli_name: claude\n  display_name: \"\"\n"),
           {{"GET", "/api/v1/agent-clis/name/claude", ""},
            {"POST", "/api/v1/agents", R"({"name":"reviewer","skills":["review","2"],"agent_cli_id":"cli-9"})"}},
           std::string("Agent created: ") + kFullID + "\nName: Named\n"},
          {"agent update by name sends what is given",
           doc("Agent", "  display_name: \"\"\n  agent_cli_id: c1\n  agent_cli_name: claude\n  prompt: p\n",
               "  id: reviewer\n"),
           {{"GET", "/api/v1/agents/name/reviewer", ""},
            {"PUT", "/api/v1/agents/ag-1", R"({"prompt":"p","agent_cli_id":"c1"})"}},
           std::string("Agent updated: ") + kFullID + "\nName: Named\n"},
          {"skill create", doc("Skill", "  name: review\n  tags: [a]\n"),
           {{"POST", "/api/v1/skills", R"({"name":"review","description":"","content":"","tags":["a"]})"}},
           "Skill created: Named (0a1b2c3d)\n"},
          {"skill update keeps an empty content", doc("Skill", "  description: \"\"\n  content: \"\"\n", "  id: s-1\n"),
           {{"PUT", "/api/v1/skills/s-1", R"({"description":""})"}}, "Skill updated: Named (0a1b2c3d)\n"},
          {"prompt create", doc("Prompt", "  label: Standup\n  template: |\n    Hi\n"),
           {{"POST", "/api/v1/prompts", R"({"label":"Standup","template":"Hi\n"})"}},
           "Prompt created: Labelled (0a1b2c3d)\n"},
          {"prompt update", doc("Prompt", "  template: \"\"\n  tags: [x]\n", "  id: pr-1\n"),
           {{"PUT", "/api/v1/prompts/pr-1", R"({"tags":["x"]})"}}, "Prompt updated: Labelled (0a1b2c3d)\n"},
          {"scheduled job create in UTC",
           doc("ScheduledJob", "  name: n\n  job_type: database_backup\n  cron_expression: \"*/5 * * * *\"\n"
                               "  timezone: \"\"\n  enabled: false\n  payload:\n    retention_days: 7.0\n"),
           {{"POST", "/api/v1/scheduled-jobs",
             R"({"name":"n","jobType":"database_backup","cronExpression":"*/5 * * * *","timezone":"UTC",)"
             R"("payload":{"retentionDays":7}})"}},
           "ScheduledJob created: Named (0a1b2c3d)\n"},
          {"scheduled job update by prefix reads the payload by the job's type",
           doc("ScheduledJob", "  max_runtime_seconds: \"30\"\n  payload: {data_path: /d, retention_days: 7}\n",
               "  id: abcd\n"),
           {{"GET", "/api/v1/scheduled-jobs", ""},
            {"PUT", "/api/v1/scheduled-jobs/abcd1234-0000",
             R"({"payload":{"retentionDays":7,"dataPath":"/d"},"maxRuntimeSeconds":0})"}},
           "ScheduledJob updated: Named (0a1b2c3d)\n"},
      });
}

TEST_F(ApplyYAML, AnUnknownAgentCLIIsAWarningAndLookupFailuresNameTheirTarget) {
  // An unknown CLI name is only a warning. The agent is still created, without agent_cli_id.
  h.service.on("GET", "/api/v1/agent-clis/name/ghost").replyJSON(404, R"({"message":"not found"})");
  auto warned = apply(doc("Agent", "  name: a\n  agent_cli_name: ghost\n"));
  EXPECT_TRUE(warned.status);
  EXPECT_EQ(warned.err, "Warning: could not resolve agent_cli_name \"ghost\": API error: not found\n");
  EXPECT_EQ(warned.sent.back().body, R"({"name":"a"})");

  // Unlike the CLI, an agent that cannot be found by name fails its document.
  h.service.on("GET", "/api/v1/agents/name/nobody").replyJSON(404, R"({"message":"not found"})");
  auto agent = apply(doc("Agent", "  name: a\n", "  id: nobody\n"));
  EXPECT_EQ(agent.status.error().message,
            "errors applying YAML:\n  document 1: failed to find agent \"nobody\": API error: not found");

  // An empty job list means no id can match the prefix "zz".
  h.service.on("GET", "/api/v1/scheduled-jobs").replyJSON(200, R"({"items":[]})");
  auto job = apply(doc("ScheduledJob", "  name: a\n", "  id: zz\n"));
  EXPECT_TRUE(job.status.error().message.starts_with(
      "errors applying YAML:\n  document 1: failed to find scheduled job \"zz\": "))
      << job.status.error().message;
}

TEST_F(ApplyYAML, WorkspaceAlwaysStartsASession) {
  const std::string task = "7a1b2c3d-0000-4000-8000-000000000001";
  h.service.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[{"id":")" + task + R"("}]})");
  h.service.on("GET", "/api/v1/kanban/boards")
      .replyJSON(200, std::string(R"({"owned_boards":[{"id":")") + kFullID + R"(","name":"Main"}]})");
  h.service.on("GET", "/api/v1/agents/name/reviewer").replyJSON(200, R"({"id":"ag-1","user_id":"u-7"})");
  // In the first case, a prefix task id, an agent name and a board name each cost one GET, in the
  // order task, agent, board. The metadata id plays no part. daemon_id goes out empty. The output
  // shows the session and task ids cut to eight characters, and the status and cwd from kRecord.
  // In the second case, a full task id and an explicit agent_user_id need no lookups, so only the
  // POST is sent.
  expectCases(
              {
                  {"by names",
                   doc("Workspace", "  task_id: 7a1b\n  agent: reviewer\n  board_id: main\n  prompt: go\n",
                       "  id: ignored\n"),
                   {{"GET", "/api/v1/todolist", ""},
                    {"GET", "/api/v1/agents/name/reviewer", ""},
                    {"GET", "/api/v1/kanban/boards", ""},
                    {"POST", "/api/v1/workspace/init",
                     std::string(R"({"task_id":")") + task + R"(","daemon_id":"","prompt":"go","board_id":")" +
                         kFullID + R"(","agent_user_id":"u-7"})"}},
                   "Workspace session created: 0a1b2c3d\n  Task:   7a1b2c3d\n  Status: pending\n  CWD:    /w\n"},
                  {"an agent user ID wins over the agent",
                   doc("Workspace", std::string("  task_id: ") + task + "\n  agent: reviewer\n  agent_user_id: u-1\n"),
                   {{"POST", "/api/v1/workspace/init",
                     std::string(R"({"task_id":")") + task + R"(","daemon_id":"","agent_user_id":"u-1"})"}},
                   "Workspace session created: 0a1b2c3d\n  Task:   7a1b2c3d\n  Status: pending\n  CWD:    /w\n"},
              });

  // An eight-character board id is not taken as an id. It is looked up as a name, and with the
  // listed board called Main, nothing matches.
  auto board = apply(doc("Workspace", std::string("  task_id: ") + task + "\n  board_id: 0a1b2c3d\n"));
  EXPECT_TRUE(board.status.error().message.starts_with(
      "errors applying YAML:\n  document 1: failed to resolve board: no board found with name '0a1b2c3d'"));
}

// This context is built without the apply helper, so the requests are read directly from the fake
// service. On a fresh fixture, the single create is request 0.
TEST_F(ApplyYAML, RequestsCarryTheChannelAskedFor) {
  std::ostringstream out;
  apply::ApplyContext ctx;
  ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
  ctx.out = &out;
  // The channel set on the context must arrive as the X-QV-Channel header on the request.
  ctx.channel = "cli:market";
  ASSERT_TRUE(apply::applyYAMLContent(doc("Skill", "  name: s\n"), ctx));
  ASSERT_EQ(h.service.requests().size(), 1u);
  EXPECT_EQ(h.service.requests()[0].header("X-QV-Channel"), "cli:market");
}

}  // namespace
