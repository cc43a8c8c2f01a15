// apply -f as a user runs it: how the input is chosen, what a stream with a
// failing document prints and how the command ends, byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/service_run.h"
#include "support/background_qv.h"
#include "support/eventually.h"

namespace apply_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Sent;
using e2e::v1;
using testing_support::Reply;

constexpr const char* kRecord = R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"Named","title":"Titled"})";

constexpr const char* kProject = "apiVersion: qv/v1\nkind: Project\nspec:\n  name: one\n";

class ApplyRun : public e2e::ServiceRun {
 protected:
  ApplyRun() {
    service.setFallback([](const testing_support::RecordedRequest&) { return Reply::json(200, kRecord); });
  }

  testing_support::RunResult runIn(const std::vector<std::string>& args, std::optional<std::string> input = {}) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    options.workingDir = home.path().string();
    options.stdinData = std::move(input);
    return testing_support::runQv(args, options);
  }

  // For a shell line that runs qv as "$0", set up as runIn sets up qv.
  testing_support::RunOptions shellOptions() const {
    testing_support::RunOptions options;
    options.binary = "/bin/sh";
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    options.workingDir = home.path().string();
    return options;
  }

  testing_support::TempHome home;
};

TEST_F(ApplyRun, TheInputIsChosenByTheFlagAndTheExtension) {
  expectFailure(runIn({"apply"}), "file required: use -f <file> or -f - for stdin");
  const std::string forms = "; apply reads .md, .yaml and .yml files, or - for standard input";
  expectFailure(runIn({"apply", "-f", "notes.TXT"}), "unsupported file type: .txt (\"notes.TXT\")" + forms);
  expectFailure(runIn({"apply", "-f", "README"}), "unsupported file type: \"README\" has no extension" + forms);
  expectFailure(runIn({"apply", "-f", "missing.yaml"}),
                "failed to read file: open missing.yaml: no such file or directory");
  // Blank lines and document markers alone, a tab among them: nothing to
  // apply, from a file as from standard input.
  for (const std::string empty : {" \n", " \t\n\n", "---\n", "---\n\t\n...\n---\n"}) {
    SCOPED_TRACE(testing::PrintToString(empty));
    home.write("empty.yml", empty);
    expectFailure(runIn({"apply", "-f", "empty.yml"}), "nothing to apply: the YAML input is empty");
    home.write("empty.md", empty);
    expectFailure(runIn({"apply", "-f", "empty.md"}), "nothing to apply: the markdown input is empty");
    expectFailure(runIn({"apply", "-f", "-"}, empty), "nothing to apply: standard input is empty");
  }
  EXPECT_TRUE(service.requests().empty());

  home.write("board.YAML", "apiVersion: qv/v1\nkind: Project\nspec:\n  name: qv\n");
  expectSuccess(runIn({"apply", "-f", "board.YAML"}), "Project created: Named (0a1b2c3d)\n");
}

TEST_F(ApplyRun, StandardInputIsYAMLWhenItOpensWithTheAPIVersion) {
  expectSuccess(runIn({"apply", "-f", "-"}, "\n\napiVersion: qv/v1\nkind: Project\nspec:\n  name: qv\n"),
                "Project created: Named (0a1b2c3d)\n");
  expectSuccess(runIn({"apply", "-f", "-"}, "---\ntitle: From stdin\n---\nBody\n"),
                "Task created: 0a1b2c3d-1111-4222-8333-444455556666\nTitle: Titled\nStatus: \n");
  EXPECT_EQ(e2e::sent(service),
            (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"qv"})"},
                               {"POST", v1("/todolist"), R"({"title":"From stdin","description":"Body"})"}}));
}

// A stream piped in may open with "---" or a comment, as files often do: it
// is told from markdown by its first document's keys, and applied as the
// same bytes in a .yaml file would be.
TEST_F(ApplyRun, StandardInputIsYAMLWhenItsFirstDocumentHasAnAPIVersionAndAKind) {
  const std::string two = "apiVersion: qv/v1\nkind: Project\nspec: {name: a}\n---\n"
                          "apiVersion: qv/v1\nkind: Project\nspec: {name: b}\n";
  const std::string twoCreated = "Project created: Named (0a1b2c3d)\nProject created: Named (0a1b2c3d)\n";
  for (const std::string& opening : {std::string("---\n"), std::string("# my projects\n"),
                                     std::string("\n# my projects\r\n--- # exported\n\n")}) {
    SCOPED_TRACE(opening);
    service.clearRequests();
    expectSuccess(runIn({"apply", "-f", "-"}, opening + two), twoCreated);
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"a"})"},
                                                     {"POST", v1("/projects"), R"({"name":"b"})"}}));
  }

  // Broken further on, the stream is refused where it breaks, not sent as
  // a task.
  service.clearRequests();
  auto broken = runIn({"apply", "-f", "-"}, "---\napiVersion: qv/v1\nkind: Project\nspec: {name: a\n");
  EXPECT_EQ(broken.exitCode, 1) << testing::PrintToString(broken);
  EXPECT_TRUE(broken.err.starts_with("Error: errors applying YAML:\n  document 1: failed to parse YAML: line "))
      << broken.err;
  EXPECT_TRUE(service.requests().empty());

  // Markdown whose frontmatter has neither key stays a task.
  expectSuccess(runIn({"apply", "-f", "-"}, "---\ntitle: Kinds\n---\napiVersion: qv/v1\nkind: Project\n"),
                "Task created: 0a1b2c3d-1111-4222-8333-444455556666\nTitle: Titled\nStatus: \n");
  EXPECT_EQ(e2e::sent(service),
            (std::vector<Sent>{{"POST", v1("/todolist"),
                                R"({"title":"Kinds","description":"apiVersion: qv/v1\nkind: Project"})"}}));
}

// A resource document written by hand without one of its keys, or opening
// with a directive or a flow mapping, is refused on standard input as the
// same bytes in a .yaml file are, not sent as the text of a task.
TEST_F(ApplyRun, StandardInputMissingAnEnvelopeKeyFailsAsTheFileDoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"kind: Project\nspec: {name: i}\n", "document 1: missing apiVersion"},
      {"# mine\n---\napiVersion: qv/v1\nspec: {name: i}\n", "document 1: missing kind"},
      {"%YAML 1.2\n---\nkind: Project\nspec: {name: i}\n", "document 1: missing apiVersion"},
      {"{kind: Project, spec: {name: i}}\n", "document 1: missing apiVersion"},
      {"--- {kind: Project, spec: {name: i}}\n", "document 1: missing apiVersion"},
      {"---\ntitle: Plan\nkind: epic\nspec: {owner: ann}\n---\nBody\n",
       "document 1: missing apiVersion\n"
       "  document 2: failed to parse YAML: a resource document must be a mapping, not the text \"Body\""},
      {"---\ntitle: Plan\nkind: epic\nspec: see the design\n---\nBody\n",
       "document 1: failed to parse YAML: spec must be a mapping, not the text \"see the design\""},
      {"kind: Project\nspec:\n\tname: i\n", "document 1: failed to parse YAML: line 3, column 1: found character "
                                              "that cannot start any token (while scanning for the next token)"},
      {R"([{"apiVersion": "qv/v1", "kind": "Project", "spec": {"name": "i"}}])",
       "document 1: failed to parse YAML: a resource document must be a mapping, not a list"},
      {"- apiVersion: qv/v1\n  kind: Project\n  spec: {name: i}\n",
       "document 1: failed to parse YAML: a resource document must be a mapping, not a list"},
  };
  for (const auto& [input, record] : cases) {
    SCOPED_TRACE(input);
    expectFailure(runIn({"apply", "-f", "-"}, input), "errors applying YAML:\n  " + record);
    home.write("same.yaml", input);
    expectFailure(runIn({"apply", "-f", "same.yaml"}), "errors applying YAML:\n  " + record);
    EXPECT_TRUE(service.requests().empty());
  }
}

// Markdown on standard input is a task, as the same bytes in a .md file are,
// whatever keys of the user's own its first lines hold (a kind, braces) and
// whatever resource document its body quotes.
TEST_F(ApplyRun, AMarkdownTaskOnStandardInputIsCreatedAsTheSameFileIs) {
  const std::string quoted = "apiVersion: qv/v1\nkind: Project\nspec:\n  name: a\n";
  const std::string inputs[] = {
      "---\ntitle: Fix login\nkind: bug\n---\nThe login fails after a minute.\n",
      "---\nkind: bug\n---\nFix login\n",
      "kind: bug\nThe login fails after a minute.\n",
      "kind: the login page\n",
      "{WIP} fix it\n",
      "{title: i}\n",
      "[WIP] fix it\n",
      "---\ntitle: Import fails\n---\n" + quoted,
      "---\ntitle: Import fails\n---\nApplying this:\n\n```yaml\n" + quoted + "```\n",
      "# Import fails\n\nApplying this:\n\n```yaml\n" + quoted + "```\n",
      "# Import fails\n\n    apiVersion: qv/v1\n    kind: Project\n    spec:\n      name: a\n",
  };
  const std::string created = "Task created: 0a1b2c3d-1111-4222-8333-444455556666\nTitle: Titled\nStatus: \n";
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    service.clearRequests();
    home.write("task.md", input);
    expectSuccess(runIn({"apply", "-f", "task.md"}), created);
    const std::vector<Sent> fromFile = e2e::sent(service);
    ASSERT_EQ(fromFile.size(), 1u);
    EXPECT_EQ(fromFile[0].method, "POST");
    EXPECT_EQ(fromFile[0].target, v1("/todolist"));
    service.clearRequests();
    expectSuccess(runIn({"apply", "-f", "-"}, input), created);
    EXPECT_EQ(e2e::sent(service), fromFile);
  }
}

// With standard output closed, what apply printed is lost; the error says
// what was done before the write failed, so a retry does not do it twice,
// and nothing more is applied.
TEST_F(ApplyRun, WithStandardOutputClosedTheErrorSaysWhatWasDone) {
  home.write("two.yaml", std::string("apiVersion: qv/v1\nkind: Project\nspec:\n  name: one\n---\n") +
                             "apiVersion: qv/v1\nkind: Project\nspec:\n  name: two\n");
  home.write("task.md", "---\ntitle: Once\n---\nBody\n");
  const testing_support::RunOptions options = shellOptions();
  const struct {
    std::string shell;  // $0 is qv
    std::string error;
    std::vector<Sent> sent;
  } cases[] = {
      {"\"$0\" apply -f two.yaml >&-",
       "errors applying YAML:\n"
       "  document 1: failed to write to standard output after the document was applied; it printed:\n"
       "    Project created: Named (0a1b2c3d)\n"
       "  no document after document 1 was applied",
       {{"POST", v1("/projects"), R"({"name":"one"})"}}},
      {"\"$0\" apply -f task.md >&-",
       "failed to write to standard output after the document was applied; it printed:\n"
       "    Task created: 0a1b2c3d-1111-4222-8333-444455556666\n"
       "    Title: Titled\n"
       "    Status: ",
       {{"POST", v1("/todolist"), R"({"title":"Once","description":"Body"})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    service.clearRequests();
    auto r = testing_support::runQv({"-c", c.shell, QV_BINARY}, options);
    expectFailure(r, c.error);
    EXPECT_EQ(e2e::sent(service), c.sent);
  }
}

// Reads what a pipeline left in the run's home: the status its shell wrote
// for qv, then qv's run as if it had ended with that status.
testing_support::RunResult withStatusFrom(testing_support::RunResult r, const testing_support::TempHome& home) {
  const std::string status = home.read("status").value_or("");
  r.exitCode = status.empty() ? -1 : std::stoi(status);
  r.signal = 0;
  return r;
}

// A pipe whose reader closed it before qv started: apply sends nothing,
// since nothing it did could be shown, and says so instead of ending by the
// pipe signal. A read command still ends quietly by that signal.
TEST_F(ApplyRun, IntoAPipeItsReaderClosedApplyAppliesNothingAndSaysSo) {
  service.on("GET", v1("/projects")).replyJSON(200, R"({"projects":[{"id":"p1","name":"qv"}]})");
  home.write("two.yaml", std::string(kProject) + "---\n" + kProject);
  home.write("task.md", "---\ntitle: Once\n---\nBody\n");
  const testing_support::RunOptions options = shellOptions();
  // The reader closes its end, then lets qv start.
  const std::string pipeline =
      "rm -f go status && mkfifo go && "
      "{ read x < go; \"$0\" \"$@\"; echo $? > status; } | { exec 0<&-; echo > go; }";
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: ends by the signal, quietly
  } rows[] = {
      {{"apply", "-f", "two.yaml"},
       "errors applying YAML:\n"
       "  document 1: not applied: standard output was closed by its reader\n"
       "  no document after document 1 was applied"},
      {{"apply", "-f", "task.md"}, "not applied: standard output was closed by its reader"},
      {{"get", "project"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    service.clearRequests();
    std::vector<std::string> args = {"-c", pipeline, QV_BINARY};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto r = withStatusFrom(testing_support::runQv(args, options), home);
    if (row.error.empty()) {
      EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << testing::PrintToString(r);
      EXPECT_EQ(r.err, "");
      continue;
    }
    expectFailure(r, row.error);
    EXPECT_TRUE(service.requests().empty());
  }
}

// `apply -f five.yaml | head -1`: the reader goes away after the first
// line while the second document's request is out. That document's line
// is lost: the error quotes it, nothing after it is applied, and the run
// ends with status 1 rather than by the pipe signal.
TEST_F(ApplyRun, AReaderThatClosesThePipeAfterOneLineStopsTheRunAtThatDocument) {
  auto held = service.on("POST", v1("/skills")).replyJSON(200, kRecord).hold();
  const std::string skill = "apiVersion: qv/v1\nkind: Skill\nspec:\n  name: s\n";
  home.write("five.yaml", std::string(kProject) + "---\n" + skill + "---\n" + kProject + "---\n" + kProject +
                              "---\n" + kProject);
  const testing_support::RunOptions options = shellOptions();
  // head takes the first line; the reader's end stays open until the test
  // says, once the second document's request is held.
  const std::string pipeline =
      "rm -f go status closed first && mkfifo go && "
      "{ \"$0\" apply -f five.yaml; echo $? > status; } | "
      "{ head -n 1 > first; read x < go; exec 0<&-; : > closed; }";
  testing_support::BackgroundQv qv({"-c", pipeline, QV_BINARY}, options);
  ASSERT_TRUE(service.waitForRequests(2, std::chrono::seconds(60)));
  const std::string go = (home.path() / "go").string();
  int fd = -1;
  // Opening for writing succeeds once the reader side waits on it.
  ASSERT_TRUE(testing_support::eventually([&] { return (fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(::write(fd, "\n", 1), 1);
  ::close(fd);
  ASSERT_TRUE(testing_support::eventually([&] { return std::filesystem::exists(home.path() / "closed"); }));
  held.release();
  auto r = withStatusFrom(qv.wait(std::chrono::seconds(60)), home);
  expectFailure(r,
                "errors applying YAML:\n"
                "  document 2: failed to write to standard output after the document was applied; it printed:\n"
                "    Skill created: Named (0a1b2c3d)\n"
                "  no document after document 2 was applied");
  EXPECT_EQ(home.read("first"), std::optional<std::string>("Project created: Named (0a1b2c3d)\n"));
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"one"})"},
                                                   {"POST", v1("/skills"), R"({"name":"s","description":"","content":""})"}}));
}

// Bytes that are not UTF-8 (a file saved by a Latin-1 editor) refuse the
// document, naming the line, and nothing of it is sent: a markdown file or
// standard input as a whole, a stream from that document on.
TEST_F(ApplyRun, TextThatIsNotUTF8IsRefusedNamingTheLine) {
  const std::string latin1Task = "---\ntitle: Caf\xE9 menu\n---\nLunch only.\n";
  home.write("t.md", latin1Task);
  expectFailure(runIn({"apply", "-f", "t.md"}), "t.md: line 2 is not valid UTF-8");
  expectFailure(runIn({"apply", "-f", "-"}, latin1Task), "standard input: line 2 is not valid UTF-8");
  expectFailure(runIn({"apply", "-f", "-"}, "Caf\xE9 menu\n"), "standard input: line 1 is not valid UTF-8");
  EXPECT_TRUE(service.requests().empty());

  const std::string latin1Project = "apiVersion: qv/v1\nkind: Project\nspec:\n  name: Caf\xE9\n";
  expectFailure(runIn({"apply", "-f", "-"}, latin1Project),
                "errors applying YAML:\n  document 1: line 4 is not valid UTF-8");
  EXPECT_TRUE(service.requests().empty());
  home.write("menu.yaml", std::string(kProject) + "---\n" + latin1Project + "---\n" + kProject);
  expectFailure(runIn({"apply", "-f", "menu.yaml"}), "errors applying YAML:\n  document 2: line 9 is not valid UTF-8",
                "Project created: Named (0a1b2c3d)\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"one"})"}}));
}

// Editors on some systems start a file with a byte-order mark: it marks the
// encoding and is read past, in a stream of documents (also where it opens a
// later one, as files joined into one stream keep theirs), on standard input
// and before a markdown document's frontmatter.
TEST_F(ApplyRun, AByteOrderMarkOpeningADocumentIsReadPast) {
  const std::string bom = "\xEF\xBB\xBF";
  home.write("two.yaml", bom + "apiVersion: qv/v1\nkind: Project\nspec:\n  name: one\n---\n" + bom +
                             "apiVersion: qv/v1\nkind: Project\nspec:\n  name: two\n");
  expectSuccess(runIn({"apply", "-f", "two.yaml"}),
                "Project created: Named (0a1b2c3d)\nProject created: Named (0a1b2c3d)\n");
  expectSuccess(runIn({"apply", "-f", "-"}, bom + "apiVersion: qv/v1\nkind: Project\nspec:\n  name: in\n"),
                "Project created: Named (0a1b2c3d)\n");
  home.write("task.md", bom + "---\ntitle: Marked\n---\nBody\n");
  expectSuccess(runIn({"apply", "-f", "task.md"}),
                "Task created: 0a1b2c3d-1111-4222-8333-444455556666\nTitle: Titled\nStatus: \n");
  EXPECT_EQ(e2e::sent(service),
            (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"one"})"},
                               {"POST", v1("/projects"), R"({"name":"two"})"},
                               {"POST", v1("/projects"), R"({"name":"in"})"},
                               {"POST", v1("/todolist"), R"({"title":"Marked","description":"Body"})"}}));
}

TEST_F(ApplyRun, AStreamWithAFailingDocumentAppliesTheOthersAndEndsWithStatusOne) {
  home.write("all.yaml",
             "apiVersion: qv/v1\nkind: Project\nspec:\n  name: one\n---\n"
             "apiVersion: qv/v1\nkind: board\nspec:\n  name: two\n---\n"
             "apiVersion: qv/v1\nkind: Project\nspec:\n  name: three\n");
  expectFailure(runIn({"apply", "-f", "all.yaml"}), "errors applying YAML:\n  document 2: unsupported kind: board",
                "Project created: Named (0a1b2c3d)\nProject created: Named (0a1b2c3d)\n");
  EXPECT_EQ(service.requests().size(), 2u);
}

// Text that is not YAML ends the stream where it breaks: the whole documents
// before it are applied, nothing of the broken one is sent, and the run ends
// with the read failure.
TEST_F(ApplyRun, TextThatIsNotYamlIsRefusedWhereItBreaks) {
  struct Row {
    std::string text;
    int broken;  // the document that fails to parse; those before it apply
  };
  const std::string before = std::string(kProject) + "---\n";
  const Row rows[] = {
      {"apiVersion: qv/v1\nkind: Project\nspec:\n  name: 'New\n  cwd: /x\n", 1},
      {"apiVersion: qv/v1\nkind: Project\nspec:\n  name: \"New\n  cwd: /x\n", 1},
      {" apiVersion: qv/v1\n kind: Project\n spec:\n   name: one\ncwd: /x\n", 2},
      {",", 1},
      {before + ",\n", 2},
      {before + "apiVersion: qv/v1\nkind: Project\nspec: {name: two\n", 2},
      {before + "apiVersion: qv/v1\nkind: Project\nspec:\n  name: a: b\n", 2},
      {before + "apiVersion: qv/v1\nkind: Project\nspec:\n\tname: two\n", 2},
      {before + "apiVersion: qv/v1\nkind: Project\nspec:\n  name: `two`\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    service.clearRequests();
    home.write("broken.yaml", row.text);
    auto r = runIn({"apply", "-f", "broken.yaml"});
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(r);
    const std::string record = "errors applying YAML:\n  document " + std::to_string(row.broken) +
                               ": failed to parse YAML: line ";
    EXPECT_TRUE(r.err.starts_with("Error: " + record)) << r.err;
    EXPECT_EQ(service.requests().size(), static_cast<std::size_t>(row.broken - 1));
    EXPECT_EQ(r.out, row.broken == 2 ? "Project created: Named (0a1b2c3d)\n" : "");
  }
}

// Input is bounded before it is parsed: a device, a FIFO without a writer
// and an oversized file are refused at once, standard input that never ends
// likewise.
TEST_F(ApplyRun, InputThatIsNotABoundedFileIsRefusedAtOnce) {
  std::filesystem::create_symlink("/dev/zero", home.path() / "zero.yaml");
  expectFailure(runIn({"apply", "-f", "zero.yaml"}), "failed to read file: read zero.yaml: not a regular file");
  ASSERT_EQ(::mkfifo((home.path() / "fifo.yaml").c_str(), 0600), 0);
  expectFailure(runIn({"apply", "-f", "fifo.yaml"}), "failed to read file: read fifo.yaml: not a regular file");
  home.write("big.yaml", std::string(kProject) + "# " + std::string(32u << 20, 'x') + "\n");
  expectFailure(runIn({"apply", "-f", "big.yaml"}), "failed to read file: read big.yaml: larger than 33554432 bytes");

  testing_support::RunOptions options;
  options.home = &home;
  options.binary = "/bin/sh";
  auto r = testing_support::runQv({"-c", "exec \"$0\" apply -f - </dev/zero", QV_BINARY}, options);
  expectFailure(r, "failed to read from stdin: read standard input: larger than 33554432 bytes");
  EXPECT_TRUE(service.requests().empty());
}

// Each document's line is out before the next document's request: killed
// while the second document waits for the service, the run has already
// shown the first.
TEST_F(ApplyRun, EachLineIsOutBeforeTheNextRequest) {
  service.on("POST", v1("/skills")).delay(std::chrono::seconds(60)).replyJSON(200, kRecord);
  home.write("two.yaml", std::string(kProject) + "---\napiVersion: qv/v1\nkind: Skill\nspec:\n  name: s\n");
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  options.home = &home;
  options.workingDir = home.path().string();
  testing_support::BackgroundQv qv({"apply", "-f", "two.yaml"}, options);
  ASSERT_TRUE(service.waitForRequests(2, std::chrono::seconds(60)));
  EXPECT_TRUE(qv.waitForOut("Project created: Named (0a1b2c3d)\n", std::chrono::seconds(60))) << qv.out();
  qv.signal(SIGTERM);
  auto r = qv.wait();
  EXPECT_EQ(r.out, "Project created: Named (0a1b2c3d)\n");
  // Shown while the second document still waited: the run ended by the
  // signal, not by the second document's failure.
  EXPECT_EQ(r.err.find("document 2"), std::string::npos) << testing::PrintToString(r);
}

// A number no double holds fails its document, naming the key, instead of
// being sent as 0 or taken for a missing key; the stream goes on.
TEST_F(ApplyRun, ANumberOutOfRangeFailsItsDocument) {
  home.write("money.yaml",
             "apiVersion: qv/v1\nkind: Account\nspec:\n  name: a\n  balance: 1e400\n---\n"
             "apiVersion: qv/v1\nkind: Expense\nspec:\n  amount:\n    amount: -1e999\n---\n"
             "apiVersion: qv/v1\nkind: Budget\nspec:\n  name: b\n  plans:\n    - amount: 1e309\n---\n" +
                 std::string(kProject));
  expectFailure(runIn({"apply", "-f", "money.yaml"}),
                "errors applying YAML:\n  document 1: spec.balance is out of range\n"
                "  document 2: spec.amount.amount is out of range\n"
                "  document 3: spec.plans[0].amount is out of range",
                "Project created: Named (0a1b2c3d)\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/projects"), R"({"name":"one"})"}}));
}

// What a document gives that is not sent is named on standard error, one
// warning a line, and the run still succeeds: a job whose document names
// another type keeps its payload, and board columns that cannot be read are
// skipped as they were.
TEST_F(ApplyRun, WhatADocumentGivesThatIsNotSentIsNamedOnStandardError) {
  const std::string job = "1b2c3d4e-2222-4333-8444-555566667777";
  const std::string board = "2b2c3d4e-2222-4333-8444-555566667777";
  service.on("GET", v1("/scheduled-jobs/" + job))
      .replyJSON(200, R"({"id":")" + job + R"(","name":"Weekly","jobType":"task_creation","enabled":true,)"
                          R"("payload":{"title":"Plan","description":"Look back","tags":["w"],"deadline":"+7d"}})");
  home.write("edits.yaml",
             "apiVersion: qv/v1\nkind: ScheduledJob\nmetadata:\n  id: " + job +
                 "\nspec:\n  name: \"Weekly\"\n  job_type: ai_task_summary\n  enabled: true\n  payload:\n"
                 "    title: \"Plan\"\n    description: |\n      Look back\n    tags: [\"w\"]\n"
                 "    deadline: +7d\n    query: \"open\"\n---\n"
                 "apiVersion: qv/v1\nkind: Board\nspec:\n  name: Flow\n  columns: [Todo, Done]\n---\n"
                 "apiVersion: qv/v1\nkind: Board\nmetadata:\n  id: " + board +
                 "\nspec:\n  name: Flow\n  columns: []\n---\n"
                 "apiVersion: qv/v1\nkind: Board\nmetadata:\n  id: " + board +
                 "\nspec:\n  columns:\n    Todo: status:todo\n");
  auto r = runIn({"apply", "-f", "edits.yaml"});
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
  EXPECT_EQ(r.out,
            "ScheduledJob updated: Named (0a1b2c3d)\nBoard created: Named (0a1b2c3d)\n"
            "Board updated: Named (0a1b2c3d)\nBoard updated: Named (0a1b2c3d)\n");
  EXPECT_EQ(r.err,
            "Warning: spec.job_type is not sent: an update cannot change a job's type; the job stays "
            "\"task_creation\", whose payload does not read spec.payload.query\n"
            "Warning: spec.columns[0] is not sent: a column is a mapping with a name and a query, not the text "
            "\"Todo\"\n"
            "Warning: spec.columns[1] is not sent: a column is a mapping with a name and a query, not the text "
            "\"Done\"\n"
            "Warning: spec.columns is not sent: an update cannot remove every column; the board keeps its columns\n"
            "Warning: spec.columns is not sent: the columns are a list of mappings, not a mapping\n");
  EXPECT_EQ(e2e::sent(service),
            (std::vector<Sent>{
                {"GET", v1("/scheduled-jobs/" + job), ""},
                {"PUT", v1("/scheduled-jobs/" + job),
                 R"({"name":"Weekly","payload":{"title":"Plan","description":"Look back\n","tags":["w"],)"
                 R"("deadline":"+7d"}})"},
                {"POST", v1("/kanban/boards"), R"({"name":"Flow","board_type":"private"})"},
                {"PUT", v1("/kanban/boards/" + board), R"({"name":"Flow"})"},
                {"PUT", v1("/kanban/boards/" + board), "{}"},
            }));
}

}  // namespace
