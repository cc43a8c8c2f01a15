// apply -f as a user runs it: how the input is chosen, what a stream with a
// failing document prints and how the command ends, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Sent;
using testing_support::Reply;

constexpr const char* kRecord = R"({"id":"0a1b2c3d-1111-4222-8333-444455556666","name":"Named","title":"Titled"})";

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

  testing_support::TempHome home;
};

TEST_F(ApplyRun, TheInputIsChosenByTheFlagAndTheExtension) {
  expectFailure(runIn({"apply"}), "file required: use -f <file> or -f - for stdin");
  expectFailure(runIn({"apply", "-f", "notes.TXT"}), "unsupported file type: .txt");
  expectFailure(runIn({"apply", "-f", "README"}), "unsupported file type: ");
  expectFailure(runIn({"apply", "-f", "missing.yaml"}),
                "failed to read file: open missing.yaml: no such file or directory");
  home.write("empty.yml", " \n");
  expectFailure(runIn({"apply", "-f", "empty.yml"}), "no YAML documents found");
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
            (std::vector<Sent>{{"POST", "/api/v1/projects", R"({"name":"qv"})"},
                               {"POST", "/api/v1/todolist", R"({"title":"From stdin","description":"Body"})"}}));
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

}  // namespace
