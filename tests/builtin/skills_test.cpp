/*
 * Checks the table of built-in skills and their embedded markdown texts. It fixes each row's id,
 * name and description in table order, and requires that each row's text is the embedded file of
 * the same name, shared rather than copied. It checks that FindByName matches whole names only,
 * and that each text is well-formed markdown with an expected list of headings. It also checks
 * that each text shows the qv command lines it is meant to teach, and that the extraction those
 * checks rely on splits shell lines the way a shell would.
 */
#include "builtin/skills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "builtin/embedded.h"
#include "markdown.h"

namespace skills_test {

// Rows are compared by index, so the order of Skills() must match this table exactly; a reordered
// table fails even when every row is present.
TEST(Skills, NineRowsWithFixedIdentifiersNamesAndDescriptions) {
  struct Row {
    std::string id, name, description;
  };
  const std::vector<Row> expected = {
      {"00000000-0000-0000-0000-00000000sk01", "qv-cli",
       "Manage tasks and record progress via notes using the qv CLI."},
      {"00000000-0000-0000-0000-00000000sk02", "qv-pm", "PM review of a kanban board column."},
      {"00000000-0000-0000-0000-00000000sk03", "generate-dataflow", "Generate a dataflow diagram and attach to a task."},
      {"00000000-0000-0000-0000-00000000sk04", "qv-common",
       "Answer common task management questions using the qv CLI."},
      {"00000000-0000-0000-0000-00000000sk05", "spawn-workspace", "Spawn agent workspace sessions via qv apply."},
      {"00000000-0000-0000-0000-00000000sk06", "agent-creator", "Instructions for creating and configuring new agents."},
      {"00000000-0000-0000-0000-00000000sk07", "schedule-agent",
       "Create scheduled jobs that trigger agents on a cron schedule."},
      {"00000000-0000-0000-0000-00000000sk08", "market-helper",
       "Browse, install, and publish packages from the Quorvane community registry."},
      {"00000000-0000-0000-0000-00000000sk09", "local-sync",
       "Guide users through setting up qv local-sync for markdown-to-task synchronization."},
  };
  auto skills = builtin::Skills();
  // ASSERT rather than EXPECT: on a size mismatch the loop below would index past the end of one
  // of the two vectors.
  ASSERT_EQ(skills.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(skills[i].id, expected[i].id);
    // 36 is the length of the id form used here: 32 characters in groups of 8, 4, 4, 4 and 12,
    // joined by four hyphens.
    EXPECT_EQ(skills[i].id.size(), 36u);
    EXPECT_EQ(skills[i].name, expected[i].name);
    EXPECT_EQ(skills[i].description, expected[i].description);
  }
}

TEST(Skills, EveryRowCarriesItsEmbeddedText) {
  auto texts = builtin::embeddedTexts();
  // Equal counts, together with the lookup below, mean no embedded file exists without a skill
  // that uses it.
  EXPECT_EQ(texts.size(), builtin::Skills().size()) << "one text per skill, no strays";
  for (const auto& skill : builtin::Skills()) {
    // Texts are looked up by the skill name plus ".md", so qv-cli reads qv-cli.md; renaming one
    // without the other fails here.
    const auto* file = util::findEmbedded(texts, std::string(skill.name) + ".md");
    ASSERT_NE(file, nullptr) << skill.name;
    // Comparing data pointers, not contents, requires the row's content to point into the embedded
    // bytes themselves.
    EXPECT_EQ(skill.content.data(), file->data.data()) << skill.name << ": shared, not copied";
    // A floor of 3000 bytes catches a text that is empty or cut short while still being present.
    EXPECT_GT(skill.content.size(), 3000u) << skill.name;
  }
  // Filled once: later calls see the same table.
  EXPECT_EQ(builtin::Skills().data(), builtin::Skills().data());
}

TEST(FindByName, MatchesTheWholeNameExactly) {
  for (const auto& skill : builtin::Skills()) {
    // Compared by address: FindByName must return a pointer into the table Skills() returns, not a
    // pointer to a copy of the row.
    EXPECT_EQ(builtin::FindByName(skill.name), &skill) << skill.name;
  }
  EXPECT_EQ(builtin::FindByName("qv-cli"), &builtin::Skills()[0]);
  // Each of these must miss: a different case, a leading or trailing space, a prefix, a longer
  // name, the empty string, and ids. Lookup is therefore exact, case-sensitive, untrimmed and by
  // name only.
  for (const char* name : {"QV-CLI", "Qv-cli", "qv-cli ", " qv-cli", "qv", "qv-cli2", "",
                           "00000000-0000-0000-0000-00000000sk01", "00000000-0000-0000-0000-00000000sk09"}) {
    EXPECT_EQ(builtin::FindByName(name), nullptr) << '"' << name << '"';
  }
}

TEST(SkillTexts, OpenWithALevelOneHeadingAndCloseEveryCodeBlock) {
  for (const auto& skill : builtin::Skills()) {
    const std::string content(skill.content);
    EXPECT_TRUE(content.starts_with("# ")) << skill.name;
    // Rejects a title line that is only "# " with nothing after it.
    EXPECT_FALSE(content.starts_with("# \n")) << skill.name;
    EXPECT_TRUE(content.ends_with("\n")) << skill.name;
    auto lines = skilltext::lines(content);
    // Each fence line both opens and closes a block, so an odd count means a code block is never
    // closed.
    auto fences = std::ranges::count_if(lines, [](const auto& line) { return line.fenceMarker; });
    EXPECT_EQ(fences % 2, 0) << skill.name;
    // Lines inside fences and the fence markers are left out, so a "# ..." shell comment in a code
    // block is not taken for a title.
    auto titles = std::ranges::count_if(lines, [](const auto& line) {
      return !line.inFence && !line.fenceMarker && line.text.starts_with("# ");
    });
    EXPECT_EQ(titles, 1) << skill.name << ": one level-one heading";
  }
}

// The sections each text covers, in order (level 2 and 3 headings).
TEST(SkillTexts, CoverTheirSectionsInOrder) {
  const std::map<std::string, std::vector<std::string>> sections = {
      {"qv-cli",
       {"## Core concepts", "## Applying tasks from markdown", "## Notes", "## Progress", "## Comments",
        "## Rules for AI sessions", "## Task connections", "## Command reference", "### Workspace context",
        "### Round-trip editing with -o apply", "### Tasks", "### Notes", "### Comments", "### Boards",
        "### Agent-to-agent collaboration", "### Starting workspace sessions directly",
        "### Resources and entities", "### Graph exploration", "### Search and queries", "### Introspection",
        "### Skills", "### Configuration", "## Embedding links in markdown content"}},
      {"qv-pm",
       {"## Invocation", "## 1. Discover the column's tasks", "## 2. Review and classify",
        "## 3. Ask about unclear tasks", "## 4. Launch implementation teams", "## 5. Track progress",
        "## 6. Merge", "## 7. Verify the build", "## Design tasks versus implementation tasks", "## Guidelines",
        "## Reply language"}},
      {"generate-dataflow",
       {"## Inputs", "## Choosing a format", "## Format 1: simplified", "## Format 2: architecture",
        "## Format 3: full nodes and edges", "## Field rules", "## Pipe rules", "## Handle names",
        "## Icon catalogue", "## Worked examples", "## Saving the diagram", "## Attaching it to the task",
        "## Recording progress"}},
      {"qv-common",
       {"## On load", "## Query patterns", "### Urgent tasks", "### Overdue tasks", "### In progress",
        "### Waiting", "### Completed", "### Board overview", "### Full-text search", "### Title search",
        "### Structured queries", "### Task details", "## Answer format", "## Language"}},
      {"spawn-workspace",
       {"## The document", "## Keys", "## Fallbacks for keys left out", "## Finding agents and daemons",
        "## Examples", "### Minimal", "### With a project", "### Delegating to another agent through a subtask",
        "### With a chosen daemon and skills", "## Tips"}},
      {"agent-creator",
       {"## Step 1: Understand the request", "## Step 2: Gather context", "## Step 3: Design the agent",
        "## Step 4: Write the instruction prompt", "## Step 5: Present it for review", "## Step 6: Create it",
        "## Step 7: Confirm"}},
      {"schedule-agent",
       {"## Step 1: Understand the request", "## Step 2: Gather context", "## Step 3: Design the job",
        "### Common cron patterns", "### Template variables", "## Step 4: Find the agent's user ID",
        "## Step 5: Review", "## Step 6: Create", "## Step 7: Confirm", "## Examples", "### Daily summary",
        "### Weekly report", "### Health check"}},
      {"market-helper",
       {"## Browsing", "## Searching", "## Showing a package", "## Installing",
        "## Installing an agent with the skills it needs", "## Publishing", "## Requesting packages",
        "## Installing by hand", "## Private registries", "## Categories", "## Closing notes"}},
      {"local-sync",
       {"## Choose and create the folder", "## First full sync", "## Watch mode", "## One-command setup",
        "## File format", "## Creating tasks", "## Wiki links", "## Conflict resolution", "## Troubleshooting",
        "## Flags"}},
  };
  // ASSERT on the sizes first: with find below, this makes the map and the skill table match one
  // to one, so no text goes unchecked.
  ASSERT_EQ(sections.size(), builtin::Skills().size());
  for (const auto& skill : builtin::Skills()) {
    auto it = sections.find(std::string(skill.name));
    ASSERT_NE(it, sections.end()) << skill.name;
    // The whole list is compared, so a missing, extra, renamed or reordered heading fails. The
    // single level-one title is not part of the list.
    EXPECT_EQ(skilltext::headings(skill.content), it->second) << skill.name;
  }
}

// The commands each text is meant to teach appear as command lines in it.
TEST(SkillTexts, TeachTheirCommands) {
  // Entries are written without the leading qv, because qvCommandLines drops that word, as the
  // extraction test below shows.
  const std::map<std::string, std::vector<std::string>> taught = {
      {"qv-cli",
       {"apply -f", "get task", "get notes", "get comments", "describe task", "describe workspace-context",
        "delete task", "link task", "unlink task", "bind task", "graph", "grep task", "query", "upload resource",
        "annotate task", "describe resource"}},
      {"qv-pm", {"get board", "query board", "describe task", "link task", "apply -f"}},
      {"generate-dataflow", {"upload resource", "describe task", "apply -f", "attach resource"}},
      {"qv-common", {"get task", "grep task", "query", "query board", "describe task", "describe board"}},
      {"spawn-workspace", {"apply -f -", "get agents", "get daemons", "describe agent", "link task"}},
      {"agent-creator", {"get skills", "get agents", "get daemons", "apply -f -", "describe agent"}},
      {"schedule-agent", {"get agents", "get scheduled-jobs", "describe scheduled-job", "describe agent", "apply -f"}},
      {"market-helper",
       {"market list", "market search", "market show", "market install", "apply -f", "describe skill"}},
      {"local-sync", {"local-sync --full", "local-sync --watch", "local-sync --create-dir", "local-sync --keep-local"}},
  };
  for (const auto& skill : builtin::Skills()) {
    std::vector<std::string> shown;
    for (const auto& words : skilltext::qvCommandLines(skill.content)) {
      std::string line;
      // Rejoins the words with single spaces, so the comparison below ignores the spacing of the
      // original text.
      for (const auto& word : words) line += (line.empty() ? "" : " ") + word;
      shown.push_back(line);
    }
    // at() throws if a skill has no entry, so a new skill without a taught list fails here instead
    // of passing unchecked.
    for (const auto& command : taught.at(std::string(skill.name))) {
      bool found = std::ranges::any_of(shown, [&](const std::string& line) {
        // A match is a whole line or a prefix followed by a space. "get task" matches "get task
        // 3f2a9c1e" but not "get tasks", and "query" also matches "query board ...".
        return line == command || line.starts_with(command + " ");
      });
      EXPECT_TRUE(found) << skill.name << " shows no qv " << command;
    }
  }
  // --create-project goes with the setup of the folder.
  bool project = false;
  for (const auto& words : skilltext::qvCommandLines(builtin::FindByName("local-sync")->content)) {
    // Searches the separate words rather than the joined line, so the flag counts wherever it
    // stands in any local-sync line.
    project = project || std::ranges::find(words, "--create-project") != words.end();
  }
  EXPECT_TRUE(project);
}

// shellCommands splits a shell line into commands at pipes, && and ;, and gives each command's
// words with quotes removed. Redirections, heredoc markers, a trailing & and # comments are
// dropped. A word such as <task-id> stays an ordinary word rather than a redirection.
TEST(SkillTexts, ExtractionReadsShellLinesAsTheShellWould) {
  struct Case {
    std::string line;
    std::vector<std::vector<std::string>> commands;
  };
  const Case cases[] = {
      {"qv apply -f - <<'EOF'", {{"qv", "apply", "-f", "-"}}},
      {"qv get task 3f2a9c1e -o apply > task.md", {{"qv", "get", "task", "3f2a9c1e", "-o", "apply"}}},
      {"nohup qv local-sync --watch ~/x > ~/x.log 2>&1 &", {{"qv", "local-sync", "--watch", "~/x"}}},
      {"qv query \"status = 'todo'\" --limit 5  # first page", {{"qv", "query", "status = 'todo'", "--limit", "5"}}},
      {"cat t.md | qv apply -f -", {{"cat", "t.md"}, {"qv", "apply", "-f", "-"}}},
      {"qv describe task <task-id>", {{"qv", "describe", "task", "<task-id>"}}},
      {"qv a && qv b; qv c", {{"qv", "a"}, {"qv", "b"}, {"qv", "c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(skilltext::shellCommands(c.line), c.commands) << c.line;

  // The inline span breaks across a line and must be read as one command. The heredoc body line
  // that starts with qv must be skipped up to EOF, and the backslash continuation must join "qv
  // graph" with "abc".
  const std::string text =
      "Run `qv get task\n--status todo` now.\n\n```bash\nqv apply -f - <<'EOF'\nqv inside the document\nEOF\n"
      "qv graph \\\n  abc\n```\n";
  const std::vector<std::vector<std::string>> expected = {
      {"apply", "-f", "-"}, {"graph", "abc"}, {"get", "task", "--status", "todo"}};
  // The code block's lines come first in the expected list although the inline span comes first in
  // the text. Only commands that start with qv are kept, and without that word.
  EXPECT_EQ(skilltext::qvCommandLines(text), expected);
}

}  // namespace
