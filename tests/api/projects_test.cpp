/*
 * Checks the project calls of api::Client, and the calls linking a task to a project, against a
 * stub service. It then checks how a full project reply decodes, that link and unlink fail without
 * a task in the reply, and that metadata is read only as an object.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/project.h"
#include "endpoint_check.h"

namespace projects_test {

using api::Client;
using endpoint_check::done;
using endpoint_check::show;

// Formatters for show that render a result by its id.
std::string projectID(const api::Project& p) { return p.id; }
std::string taskID(const api::Task& t) { return t.id; }

TEST(ProjectEndpoints, EachSendsItsMethodPathAndBody) {
  // Only description and git_remote_url are set, both to empty text; the update case expects
  // exactly these two keys, so a set empty field is sent and an unset one is left out.
  api::UpdateProjectRequest emptied;
  emptied.description = "";
  emptied.git_remote_url = "";
  // CreateProject takes name, description, cwd and git_remote_url in that order and leaves out
  // empty ones, so a name alone sends just {"name":"qv"}; UnlinkTaskProject encodes "pr/1" as the
  // single segment pr%2F1.
  endpoint_check::runCases({
      {"list", "GET", "/projects", "", R"({"projects":[{"id":"pr-1"},{"id":"pr-2"}]})",
       [](const Client& c) {
         // at() throws on a list shorter than two rather than reading past its end, which fails
         // the test.
         return show(c.ListProjects(), [](const std::vector<api::Project>& l) { return l.at(0).id + l.at(1).id; });
       },
       "pr-1pr-2"},
      {"get", "GET", "/projects/pr-1", "", R"({"id":"pr-1"})",
       [](const Client& c) { return show(c.GetProject("pr-1"), projectID); }, "pr-1"},
      {"create with every field", "POST", "/projects",
       R"({"name":"qv","description":"CLI","cwd":"/src/qv","git_remote_url":"git@example.com:qv.git"})",
       R"({"id":"pr-1"})",
       [](const Client& c) {
         return show(c.CreateProject({"qv", "CLI", "/src/qv", "git@example.com:qv.git"}), projectID);
       },
       "pr-1"},
      {"create with a name only", "POST", "/projects", R"({"name":"qv"})", R"({"id":"pr-1"})",
       [](const Client& c) { return show(c.CreateProject({"qv", "", "", ""}), projectID); }, "pr-1"},
      {"update sends set empty texts", "PUT", "/projects/pr-1", R"({"description":"","git_remote_url":""})",
       R"({"id":"pr-1"})", [&](const Client& c) { return show(c.UpdateProject("pr-1", emptied), projectID); },
       "pr-1"},
      {"update with every field", "PUT", "/projects/pr-1",
       R"({"name":"n","description":"d","cwd":"/c","git_remote_url":"g"})", R"({"id":"pr-1"})",
       [](const Client& c) { return show(c.UpdateProject("pr-1", {"n", "d", "/c", "g"}), projectID); }, "pr-1"},
      {"delete", "DELETE", "/projects/pr-1", "", "", [](const Client& c) { return done(c.DeleteProject("pr-1")); },
       "ok"},
      {"link a task", "POST", "/todolist/t-1/projects", R"({"project_id":"pr-1"})", R"({"id":"t-1"})",
       [](const Client& c) { return show(c.LinkTaskProject("t-1", "pr-1"), taskID); }, "t-1"},
      {"unlink a task", "DELETE", "/todolist/t-1/projects/pr%2F1", "", R"({"id":"t-1"})",
       [](const Client& c) { return show(c.UnlinkTaskProject("t-1", "pr/1"), taskID); }, "t-1"},
  });
}

TEST(ProjectEndpoints, ReadEveryKeyWithTimesAsText) {
  // replyTo runs one call against a service answering with the given status and body. The times
  // stay text here, so "later" is accepted, and a null group_id reads as empty text.
  auto project = endpoint_check::replyTo([](const Client& c) { return c.GetProject("pr-1"); }, 200, R"({
    "id":"pr-1","name":"qv","description":"CLI","cwd":"/src/qv","git_remote_url":"git@example.com:qv.git",
    "metadata":{"lang":"c++"},"group_id":null,"owner_id":"u-1","created_at":"2025-01-01T00:00:00.000Z",
    "created_by":"u-1","updated_at":"later","updated_by":"u-2"})");
  ASSERT_TRUE(project.has_value()) << project.error().message;
  EXPECT_EQ(project->cwd, "/src/qv");
  EXPECT_EQ(project->git_remote_url, "git@example.com:qv.git");
  EXPECT_EQ(project->metadata.dump(), R"({"lang":"c++"})");
  EXPECT_EQ(project->group_id, "");
  EXPECT_EQ(project->created_at, "2025-01-01T00:00:00.000Z");
  EXPECT_EQ(project->updated_at, "later");
}

// Both task-project calls answer with the task; a success without one is a
// decode failure, not a silent success.
TEST(ProjectEndpoints, LinkAndUnlinkNeedTheTaskInTheReply) {
  // Both calls get a 200 with an empty body, which cannot decode into a task.
  const endpoint_check::Call calls[] = {
      [](const Client& c) { return show(c.LinkTaskProject("t-1", "pr-1"), taskID); },
      [](const Client& c) { return show(c.UnlinkTaskProject("t-1", "pr-1"), taskID); },
  };
  for (const auto& call : calls) {
    auto got = endpoint_check::replyTo(call, 200, "");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
  }
}

TEST(ProjectEndpoints, MetadataIsReadOnlyAsAnObject) {
  // The row names the record and a call that hands metadataOf the fetched project;
  // expectMetadataMustBeAnObject drives the checks.
  endpoint_check::expectMetadataMustBeAnObject({
      {"project", [](const Client& c) { return endpoint_check::metadataOf(c.GetProject("pr-1")); }, {}},
  });
}

}  // namespace
