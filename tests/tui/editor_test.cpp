// The editor hand-over: which editor, the command line, the temporary file,
// and what reaches the service when the file comes back.
#include "tui/editor.h"
#include "tui/task_document.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <vector>

#include "support/service_client.h"
#include "support/env_guard.h"
#include "support/raw_reply_server.h"
#include "support/temp_home.h"

namespace editor_test {

namespace fs = std::filesystem;
using testing_support::EnvGuard;

TEST(GetEditor, EditorThenVisualThenVi) {
  EnvGuard env;
  env.set("EDITOR", "nano -w");
  env.set("VISUAL", "code --wait");
  EXPECT_EQ(tui::getEditor(), "nano -w");
  env.set("EDITOR", "");
  EXPECT_EQ(tui::getEditor(), "code --wait");
  env.unset("VISUAL");
  EXPECT_EQ(tui::getEditor(), "vi");
}

TEST(EditorCommandLine, QuotesThePathSoTheShellRunsNothingElse) {
  EXPECT_EQ(tui::shellEscape("plain"), "'plain'");
  EXPECT_EQ(tui::shellEscape("it's"), "'it'\\''s'");
  EXPECT_EQ(tui::shellEscape(""), "''");
  EXPECT_EQ(tui::editorCommandLine("vim -n", "/tmp/my dir/$(rm -rf x);'q'.md"),
            "vim -n '/tmp/my dir/$(rm -rf x);'\\''q'\\''.md'");
}

TEST(WriteTempFile, CreatesAPrivateFileInTmpdirWithThePattern) {
  testing_support::TempHome dir;
  EnvGuard env;
  env.set("TMPDIR", dir.path().string());
  auto a = tui::writeTempFile("qv-task-", ".md", "content");
  auto b = tui::writeTempFile("qv-task-", ".md", "content");
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_NE(*a, *b);
  const fs::path path(*a);
  EXPECT_EQ(path.parent_path(), dir.path());
  EXPECT_TRUE(path.filename().string().starts_with("qv-task-"));
  EXPECT_EQ(path.extension(), ".md");
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(*a);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "content");
  tui::removeTempFile(*a);
  tui::removeTempFile(*b);
  EXPECT_FALSE(fs::exists(*a));

  env.set("TMPDIR", (dir.path() / "missing").string());
  auto failed = tui::writeTempFile("qv-new-task-", ".md", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().message.starts_with("failed to create temp file: ")) << failed.error().message;
}

class EditedFile : public ::testing::Test {
 protected:
  std::string write(const std::string& content) {
    auto path = tui::writeTempFile("qv-task-", ".md", content);
    EXPECT_TRUE(path.has_value());
    return path.value_or("");
  }

  // Where kept edits stay: the private folder in the user's home.
  fs::path keptFolder() const { return dir.path() / ".config/qv/edits"; }

  testing_support::TempHome dir;
  EnvGuard env;
  testing_support::ServiceClient fake;
  void SetUp() override {
    env.set("TMPDIR", dir.path().string());
    env.set("HOME", dir.path().string());
    fake.service.on("GET", "/api/v1/todolist/task-1").replyJSON(200, R"({"id":"task-1","title":"Old","status":"todo"})");
  }
};

TEST_F(EditedFile, AnEditSendsTheUpdateAndRemovesTheFile) {
  fake.service.on("POST", "/api/v1/todolist/task-1").replyJSON(200, R"({"id":"task-1"})");
  const auto path = write("---\nid: task-1\ntitle: Changed\nstatus: done\n---\nNew body\n");
  auto status = tui::processEditedTask(fake.client, "task-1", path);
  ASSERT_TRUE(status.has_value()) << status.error().message;
  auto sent = fake.service.requestsFor("POST", "/api/v1/todolist/task-1");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"Changed","description":"New body","status":"done"})");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(EditedFile, FailuresSendNothingAndStillRemoveTheFile) {
  const auto empty = write("");
  auto status = tui::processEditedTask(fake.client, "task-1", empty);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "no changes to apply");
  EXPECT_FALSE(fs::exists(empty));

  const auto untitled = write(std::string(tui::kNewTaskTemplate));
  status = tui::processNewTask(fake.client, untitled);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "title is required");
  EXPECT_FALSE(fs::exists(untitled));
  EXPECT_EQ(fake.service.requestCount(), 0u);

  status = tui::processEditedTask(fake.client, "task-1", (dir.path() / "gone.md").string());
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().message.starts_with("failed to read edited file: ")) << status.error().message;
}

TEST_F(EditedFile, ServiceErrorsAreWrapped) {
  fake.service.on("POST", "/api/v1/todolist/task-1").replyJSON(400, R"({"message":"bad status"})");
  fake.service.on("POST", "/api/v1/todolist").replyJSON(500, R"({"error":"boom"})");
  const auto edited = write("---\nstatus: nope\n---\n");
  auto status = tui::processEditedTask(fake.client, "task-1", edited);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().message.starts_with("failed to update task: API error: bad status (the edit is kept in " +
                                                  keptFolder().string() + "/"))
      << status.error().message;

  const auto path = write("---\ntitle: New\ntags: [x]\n---\nBody\n");
  status = tui::processNewTask(fake.client, path);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message, "failed to create task: API error: boom (the edit is kept in " + path + ")");
  auto sent = fake.service.requestsFor("POST", "/api/v1/todolist");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"New","description":"Body","tags":["x"]})");
  EXPECT_TRUE(fs::exists(path));
}

// However the update fails, the text read from the file is what stays, in a
// file of the user's alone, and nothing else is sent.
TEST_F(EditedFile, ARefusedUpdateKeepsTheEditedTextAndNamesItsFile) {
  testing_support::RawReplyServer dropping("");  // closes every connection unanswered
  api::Client unanswered = api::NewClient(dropping.url(), "test-token");
  fake.service.on("POST", "/api/v1/todolist/task-1").replyJSON(500, R"({"error":"boom"})");
  struct Case {
    const char* name;
    const api::Client* client;
  };
  for (const auto& c : {Case{"an error reply", &fake.client}, Case{"a dropped connection", &unanswered}}) {
    SCOPED_TRACE(c.name);
    const std::string typed = "---\ntitle: Changed\n---\nWhat took an hour to write\n";
    const auto path = write(typed);
    tui::editSave save{"---\ntitle: Old\n---\n"};
    auto status = tui::processEditedTask(*c.client, "task-1", path, save);
    const std::string& kept = save.keptIn;
    ASSERT_FALSE(status.has_value());
    // A connection that drops fails before anything is sent: the task is
    // read first.
    EXPECT_TRUE(status.error().message.starts_with("failed to update task: ") ||
                status.error().message.starts_with("failed to read the task before saving: "))
        << status.error().message;
    EXPECT_TRUE(status.error().message.ends_with(" (the edit is kept in " + kept + ")")) << status.error().message;
    // In the private folder, found again by its task; the edited file goes.
    EXPECT_EQ(fs::path(kept).parent_path(), keptFolder());
    EXPECT_FALSE(fs::exists(path));
    auto found = tui::findKeptEdits("", "task-1");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, std::vector<std::string>{kept});
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), typed);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(keptFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // What the edit started from stays beside it, as private.
    EXPECT_EQ(tui::keptBasePath(kept), kept + ".base");
    ASSERT_EQ(::stat(tui::keptBasePath(kept).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto base = tui::readKeptBase(kept);
    ASSERT_TRUE(base.has_value()) << base.error().message;
    EXPECT_EQ(*base, std::optional<std::string>("---\ntitle: Old\n---\n"));
    tui::removeKeptEdit(kept);
  }
  EXPECT_EQ(fake.service.requestsFor("POST", "/api/v1/todolist/task-1").size(), 1u);

  // Where the file is no longer a plain file, the text read from it is kept
  // all the same.
  const auto target = write("---\ntitle: Elsewhere\n---\n");
  const auto link = (dir.path() / "qv-task-link.md").string();
  fs::create_symlink(target, link);
  tui::editSave save;
  auto status = tui::processEditedTask(fake.client, "task-1", link, save);
  const std::string& kept = save.keptIn;
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(kept, link);
  EXPECT_TRUE(status.error().message.ends_with(" (the edit is kept in " + kept + ")")) << status.error().message;
  EXPECT_FALSE(fs::is_symlink(link));
  std::ifstream in(kept);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "---\ntitle: Elsewhere\n---\n");
  EXPECT_TRUE(fs::exists(tui::keptBasePath(kept)));
  EXPECT_FALSE(fs::exists(tui::keptBasePath(link)));
}

// A base that cannot be written leaves the edit kept, and the user is told
// that a later save has only the service's record to measure it by.
TEST_F(EditedFile, ABaseThatCannotBeKeptIsSaid) {
  fake.service.on("POST", "/api/v1/todolist/task-1").replyJSON(500, R"({"error":"boom"})");
  auto keptBefore = tui::keepNewEdit("", "task-1", "---\ntitle: First\n---\n");
  ASSERT_TRUE(keptBefore.has_value()) << keptBefore.error().message;
  const std::string kept = *keptBefore;
  fs::create_directory(tui::keptBasePath(kept));
  const auto path = write("---\ntitle: Changed\n---\n");
  tui::editSave save{"---\ntitle: Old\n---\n", kept, tui::keptAsRead("---\ntitle: First\n---\n", std::nullopt)};
  auto status = tui::processEditedTask(fake.client, "task-1", path, save);
  ASSERT_FALSE(status.has_value());
  const std::string& message = status.error().message;
  EXPECT_TRUE(message.starts_with("failed to update task: API error: boom (the edit is kept in " + kept +
                                  "; what it started from could not be kept: rename "))
      << message;
  EXPECT_TRUE(message.ends_with(")")) << message;
  EXPECT_EQ(save.keptIn, kept);
  EXPECT_TRUE(fs::is_directory(tui::keptBasePath(kept)));
}

// A kept edit is removed or replaced only while it holds what was read of
// it; one that holds another text stays, in its place, with its base, and
// the result names it. A replaced one that holds another text leaves the new
// text in a new kept edit of the task. Nothing is left under another name.
TEST_F(EditedFile, AKeptEditIsRemovedOrReplacedOnlyWhileItHoldsWhatWasRead) {
  const std::string read = "---\ntitle: Read\n---\n";
  const std::string base = "---\ntitle: Old\n---\n";
  const std::string other = "---\ntitle: Another UI's text\n---\n";
  struct Case {
    const char* name;
    std::string holds;                 // what the kept text holds by then
    std::optional<std::string> baseRead;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"as read", read, base, false},
      {"as read, without a base", read, std::nullopt, false},
      {"another text", other, base, true},
      {"one byte more", read + "\n", base, true},
  };
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(keptFolder())) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const bool replacing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(replacing ? "replaced: " : "removed: ") + c.name);
      auto made = tui::keepNewEdit("svc", "task-1", c.holds);
      ASSERT_TRUE(made.has_value()) << made.error().message;
      const std::string kept = *made;
      if (c.baseRead) {
        std::ofstream(tui::keptBasePath(kept)) << *c.baseRead;
        fs::permissions(tui::keptBasePath(kept), fs::perms::owner_read | fs::perms::owner_write);
      }
      const auto as = tui::keptAsRead(read, c.baseRead);
      std::string textNow;
      if (replacing) {
        auto placed = tui::replaceKeptEditAsRead("svc", "task-1", kept, as, "---\ntitle: New\n---\n");
        ASSERT_TRUE(placed.has_value()) << placed.error().message;
        EXPECT_EQ(placed->another, c.stays ? kept : "");
        if (c.stays) {
          EXPECT_NE(placed->path, kept);
          auto found = tui::findKeptEdits("svc", "task-1");
          ASSERT_TRUE(found.has_value());
          EXPECT_EQ(found->size(), 2u);
          EXPECT_NE(std::find(found->begin(), found->end(), placed->path), found->end());
        } else {
          EXPECT_EQ(placed->path, kept);
        }
        EXPECT_EQ(tui::readKeptEdit(placed->path).value_or(""), "---\ntitle: New\n---\n");
        if (c.stays) tui::removeKeptEdit(placed->path);
      } else {
        auto removed = tui::removeKeptEditAsRead("svc", "task-1", kept, as);
        ASSERT_TRUE(removed.has_value()) << removed.error().message;
        EXPECT_EQ(*removed, c.stays ? std::optional<std::string>(kept) : std::nullopt);
        EXPECT_EQ(fs::exists(kept), c.stays);
        EXPECT_EQ(fs::exists(tui::keptBasePath(kept)), c.stays && c.baseRead.has_value());
      }
      if (c.stays) {
        EXPECT_EQ(tui::readKeptEdit(kept).value_or(""), c.holds);
        EXPECT_EQ(entries().size(), c.baseRead ? 2u : 1u);
      }
      tui::removeKeptEdit(kept);
      EXPECT_TRUE(fs::is_empty(keptFolder())) << ::testing::PrintToString(entries());
    }
  }

  // A kept edit already gone is no error, and removing it leaves nothing.
  auto gone = tui::removeKeptEditAsRead("svc", "task-1", (keptFolder() / "gone.md").string(),
                                        tui::keptAsRead(read, std::nullopt));
  ASSERT_TRUE(gone.has_value()) << gone.error().message;
  EXPECT_EQ(*gone, std::nullopt);
  EXPECT_TRUE(fs::is_empty(keptFolder()));
}

// A run that ended while it had a kept text aside to check it leaves it
// under that name: it is still a kept edit of the task, never lost. The
// empty file that reserves such a name is none.
TEST_F(EditedFile, ATextLeftAsideByARunThatEndedIsStillAKeptEdit) {
  auto made = tui::keepNewEdit("svc", "task-1", "---\ntitle: Typed\n---\n");
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const std::string stem = made->substr(0, made->size() - std::string("XXXXXX.md").size());
  const std::string aside = stem + "zzzzzz.aside";
  fs::rename(*made, aside);
  std::ofstream(stem + "yyyyyy.aside").close();
  auto found = tui::findKeptEdits("svc", "task-1");
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(*found, std::vector<std::string>{aside});
  EXPECT_EQ(tui::readKeptEdit(aside).value_or(""), "---\ntitle: Typed\n---\n");
}

// Only a plain file of the user's that no one else can read counts as a kept
// edit or as what it started from: a link planted in either's place would
// make another file's content the task's. No base at all is no error, since
// an edit kept without one falls back to the service's record. Each refusal
// says what to do.
TEST_F(EditedFile, AKeptEditAndItsBaseAreReadOnlyFromPrivateFilesOfTheUsers) {
  auto plain = [](std::filesystem::perms perms) {
    return [perms](const std::string& file) {
      std::ofstream(file) << "seen";
      fs::permissions(file, perms);
    };
  };
  const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    // Read: the text, none when unset. Else the reason it is refused.
    bool read;
    std::optional<std::string> text;
    std::string reason;
    // A file of the user's that only its permissions keep out: the advice
    // says how to make it private before it says to remove it.
    bool canBeMadePrivate = false;
  };
  const std::vector<Case> cases = {
      {"none", [](const std::string&) {}, true, std::nullopt, ""},
      {"private", plain(ownerOnly), true, "seen", ""},
      {"readable by all", plain(ownerOnly | fs::perms::others_read), false, std::nullopt,
       "other users may read or change it", true},
      {"writable by the group", plain(ownerOnly | fs::perms::group_write), false, std::nullopt,
       "other users may read or change it", true},
      {"a link to a private file", [this](const std::string& file) { fs::create_symlink(write("planted"), file); },
       false, std::nullopt, "it is a link"},
      {"a directory", [](const std::string& file) { fs::create_directory(file); }, false, std::nullopt,
       "it is a folder"},
      {"a pipe", [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false, std::nullopt,
       "it is not a regular file"},
  };
  auto advice = [](const Case& c, const std::string& file) {
    return c.canBeMadePrivate ? "make it private (chmod 600 " + file + ") to use it, or remove it" : "remove it";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = (dir.path() / "kept.md").string();
    fs::remove_all(kept);
    std::ofstream(kept) << "---\ntitle: Changed\n---\n";
    fs::permissions(kept, ownerOnly);
    fs::remove_all(tui::keptBasePath(kept));
    c.make(tui::keptBasePath(kept));
    auto base = tui::readKeptBase(kept);
    if (c.read) {
      ASSERT_TRUE(base.has_value()) << base.error().message;
      EXPECT_EQ(*base, c.text);
    } else {
      ASSERT_FALSE(base.has_value());
      EXPECT_EQ(base.error().message, "cannot use " + tui::keptBasePath(kept) + ": " + c.reason + "; " +
                                          advice(c, tui::keptBasePath(kept)) +
                                          ", and e opens the kept edit against the service's version");
    }

    // The kept text itself, read the same way.
    fs::remove_all(kept);
    c.make(kept);
    bool missing = false;
    auto text = tui::readKeptEdit(kept, &missing);
    if (c.read) {
      EXPECT_EQ(missing, !c.text.has_value());
      EXPECT_EQ(text.has_value(), c.text.has_value());
      if (text) {
        EXPECT_EQ(*text, *c.text);
      }
    } else {
      ASSERT_FALSE(text.has_value());
      EXPECT_FALSE(missing);
      EXPECT_EQ(text.error().message, "cannot use the edit kept in " + kept + ": " + c.reason + "; " +
                                          advice(c, kept) + ", and e opens the service's version");
    }
  }
}

}  // namespace
