#include "sync/links.h"

#include <gtest/gtest.h>

#include <string>

namespace links_test {

constexpr const char* kTask = "aaaa1111-0000-0000-0000-000000000001";
constexpr const char* kNote = "bbbb2222-0000-0000-0000-000000000002";
constexpr const char* kRes = "cccc3333-0000-0000-0000-000000000003";

std::string with(std::string text) {
  for (auto [token, id] : {std::pair{"{T}", kTask}, std::pair{"{N}", kNote}, std::pair{"{R}", kRes}}) {
    for (auto pos = text.find(token); pos != std::string::npos; pos = text.find(token)) text.replace(pos, 3, id);
  }
  return text;
}

// In the two resolve tests the first field holds the input and the second the expected output,
// whatever their names say.
struct LinkCase {
  std::string service;
  std::string local;
};

TEST(ConvertURLsToLocal, WritesLinksAViewerCanFollow) {
  qvsync::ResourceMap resources{{kRes, {kRes, "https://s/x.png", "png"}}};
  qvsync::TaskFilenameMap tasks{{kTask, "Other-Task.md"}};
  qvsync::NoteFilenameMap notes{{with("{T}/{N}"), "Other-Task-Goals.md"}};
  const LinkCase cases[] = {
      {"![alt](resource://{R})", "![alt](./resources/{R}.png)"},
      {"[file](resource://{R})", "[file](./resources/{R}.png)"},
      {"bare resource://{R} ref", "bare ./resources/{R}.png ref"},
      {"![alt](resource://dddd)", "![alt](resource://dddd)"},
      {"[Other](task://{T})", "[Other](./Other-Task.md \"task://{T}\")"},
      {"[Other](tasks://{T})", "[Other](./Other-Task.md \"task://{T}\")"},
      {"[Some Title!](task://eeee)", "[Some Title!](./Some-Title.md \"task://eeee\")"},
      {"[](task://eeee)", "[](./task.md \"task://eeee\")"},
      {"[Goals](note://{T}/{N})", "[Goals](./Other-Task-Goals.md \"note://{T}/{N}\")"},
      {"[](note://eeee/ffff)", "[](./note.md \"note://eeee/ffff\")"},
      {"`[c](task://{T})`", "`[c](./Other-Task.md \"task://{T}\")`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvsync::ConvertURLsToLocal(with(c.service), resources, tasks, notes), with(c.local)) << c.service;
  }
  // Map lookups are exact: an identifier in upper case finds no file.
  EXPECT_EQ(qvsync::ConvertURLsToLocal("[x](task://ABCD)", resources, tasks, notes), "[x](./x.md \"task://ABCD\")");
}

// Reading back goes by the identifier, and for tasks and notes by the quoted title, so a renamed
// file or another extension still gives the service link. A link already in service form is left
// as it is.
TEST(ConvertURLsToApp, ReadsLocalLinksBackWhateverTheFilePartSays) {
  const LinkCase cases[] = {
      {"![alt](resource://{R})", "![alt](./resources/{R}.JPG)"},
      {"[file](resource://{R})", "[file](./resources/{R}.pdf)"},
      {"[Other](task://{T})", "[Other](./Renamed.md \"task://{T}\")"},
      {"[Goals](note://{T}/{N})", "[Goals](./anything.md \"note://{T}/{N}\")"},
      {"[Other](task://{T})", "[Other](task://{T})"},
      // Without "./" the resource link is not the local form; a bare path
      // stays a path.
      {"![a](resources/{R}.png)", "![a](resources/{R}.png)"},
      {"bare ./resources/{R}.png", "bare ./resources/{R}.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvsync::ConvertURLsToApp(with(c.local)), with(c.service)) << c.local;
}

TEST(ExtractResourceIDs, ListsEveryReferenceInOrder) {
  EXPECT_EQ(qvsync::ExtractResourceIDs("resource://aa x resource://bb resource://aa"),
            (std::vector<std::string>{"aa", "bb", "aa"}));
}

// The query is cut off before the extension is taken, and the extension is lowercased. A last path
// segment without a dot gives "png", even when an earlier segment has one.
TEST(GetResourceExtension, TakesTheExtensionBeforeTheQuery) {
  EXPECT_EQ(qvsync::GetResourceExtension("https://s3.example.com/b/photo.JPG?X-Sig=abc.def"), "jpg");
  EXPECT_EQ(qvsync::GetResourceExtension("https://host/archive.tar.gz"), "gz");
  EXPECT_EQ(qvsync::GetResourceExtension("https://host/blob?sig=1"), "png");
  EXPECT_EQ(qvsync::GetResourceExtension("https://host/a.b/c"), "png");
}

TEST(ParseWikiLinkContent, SplitsFileHeadingAndDisplay) {
  auto link = qvsync::parseWikiLinkContent(" Project Plan # Goals | the plan ");
  EXPECT_EQ(link.File, "Project Plan");
  EXPECT_EQ(link.Heading, "Goals");
  EXPECT_EQ(link.Display, "the plan");
  EXPECT_TRUE(link.Original.empty());
}

// Titles are keyed in lower case. Without an alias, the link text is the bracket content as
// written, ".md" included. Unknown titles, and links inside code spans, stay untouched.
TEST(ResolveWikilinksInContent, LinksKnownTasksOutsideCode) {
  qvsync::TitleToTaskIDMap titles{{"project plan", kTask}};
  const LinkCase cases[] = {
      {"[[Project Plan#Goals|the plan]]", "[the plan](task://{T})"},
      {"see [[Project Plan]] and [[project plan.md]]", "see [Project Plan](task://{T}) and [project plan.md](task://{T})"},
      {"[[Unknown]]", "[[Unknown]]"},
      {"`[[Project Plan]]`", "`[[Project Plan]]`"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvsync::ResolveWikilinksInContent(c.service, titles), with(c.local)) << c.service;
}

// The "./" is optional, and "%20" resolves through its own key. A path into a subfolder, link text
// starting with "resources/", an unknown name and code spans are all left alone.
TEST(ResolveRelativeLinksInContent, LinksTaskFilesByName) {
  qvsync::TitleToTaskIDMap titles{{"project plan", kTask}, {"project%20plan", kTask}};
  const LinkCase cases[] = {
      {"[see](./Project Plan.md)", "[see](task://{T})"},
      {"[see](Project Plan.md)", "[see](task://{T})"},
      {"[see](./Project%20Plan.md)", "[see](task://{T})"},
      {"[see](./sub/Project Plan.md)", "[see](./sub/Project Plan.md)"},
      {"[resources/x](./Project Plan.md)", "[resources/x](./Project Plan.md)"},
      {"[see](./Other.md)", "[see](./Other.md)"},
      {"`[see](./Project Plan.md)`", "`[see](./Project Plan.md)`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvsync::ResolveRelativeLinksInContent(c.service, titles), with(c.local)) << c.service;
  }
  EXPECT_EQ(qvsync::ResolveRelativeLinksInContent("[see](./Project Plan.md)", {}), "[see](./Project Plan.md)");
}

}  // namespace
