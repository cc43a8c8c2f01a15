// The pass's conflict policy as pure data: which resolution each strategy
// gives a conflicting task; and what a service version is to a change whose
// reply was lost.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/markdown.h"
#include "sync/pipeline.h"

namespace qvsync {
namespace pipeline_test {

TEST(ResolutionFor, EachStrategyGivesItsResolutionAndStopGivesNone) {
  struct Case {
    ConflictStrategy strategy;
    std::optional<ConflictResolution> want;
  };
  const Case cases[] = {
      {ConflictStrategy::Stop, std::nullopt},
      {ConflictStrategy::KeepLocal, ConflictResolution::KeepLocal},
      {ConflictStrategy::KeepRemote, ConflictResolution::KeepRemote},
      {ConflictStrategy::SkipBoth, ConflictResolution::SkipBoth},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolutionFor(c.strategy), c.want) << static_cast<int>(c.strategy);
}

TEST(PipelineContext, ATaskOutsideEveryConflictHasNoResolution) {
  PipelineContext ctx;
  ctx.Resolutions["t1"] = ConflictResolution::SkipBoth;
  EXPECT_EQ(ctx.resolutionOf("t1"), ConflictResolution::SkipBoth);
  EXPECT_EQ(ctx.resolutionOf("t2"), std::nullopt);
}

// The file as sent: title, status and a body, one note; the update sent the
// title, the status and the body, not the note (it was not edited).
TEST(EchoOf, OnlyTheWholeTaskAsTheFilesHeldItIsOwnAndMoreOnTopIsSomeoneElses) {
  const std::string note = "eeeeeeee-0000-4000-8000-000000000001";
  ParsedTask file{"Plan mine", "body", "In Progress", {}, ""};
  PendingUpdate sent;
  sent.TaskID = "t1";
  sent.Title = ContentDigest("Plan mine");
  sent.Status = ContentDigest("in-progress");
  sent.Description = ContentDigest("body");
  sent.Whole = FileView(file, {{note, ContentDigest("Findings")}});

  TaskData own;
  own.ID = "t1";
  own.Title = "Plan mine";
  own.Description = "body";
  own.Status = "in-progress";
  own.Notes = {{note, "Findings", "", ""}};
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    UpdateEcho want;
  };
  const Case cases[] = {
      {"the echo", [](TaskData&) {}, UpdateEcho::Own},
      {"a tag added", [](TaskData& t) { t.Tags = {"x"}; }, UpdateEcho::OwnAndOthers},
      {"a deadline set", [](TaskData& t) { t.Deadline = *api::Time::Parse("2030-05-01T00:00:00Z"); },
       UpdateEcho::OwnAndOthers},
      {"the note edited", [](TaskData& t) { t.Notes[0].Content = "Findings, theirs"; }, UpdateEcho::OwnAndOthers},
      {"a note added", [](TaskData& t) { t.Notes.push_back({"n2", "More", "", ""}); }, UpdateEcho::OwnAndOthers},
      {"the body changed", [](TaskData& t) { t.Description = "body, theirs"; }, UpdateEcho::NotOwn},
      {"the update not applied", [](TaskData& t) { t.Title = "Plan"; }, UpdateEcho::NotOwn},
  };
  for (const auto& c : cases) {
    TaskData remote = own;
    c.change(remote);
    EXPECT_EQ(EchoOf(sent, remote), c.want) << c.what;
  }
  // An entry without the whole task proves nothing, not even the echo.
  PendingUpdate older = sent;
  older.Whole.reset();
  EXPECT_EQ(EchoOf(older, own), UpdateEcho::NotOwn);
}

// A deadline sent is recorded as its instant: the service's version that
// holds it, however spelled, is the echo; another instant is not.
TEST(EchoOf, ADeadlineSentIsHeldAsItsInstantHoweverTheServiceSpellsIt) {
  struct Case {
    const char* written;
    const char* remote;  // "" for none
    UpdateEcho want;
  };
  const Case cases[] = {
      {"2026-03-01", "2026-03-01T00:00:00.000Z", UpdateEcho::Own},
      {"2026-03-01", "2026-03-01T00:00:00+00:00", UpdateEcho::Own},
      {"2026-03-01", "2026-03-01T09:00:00Z", UpdateEcho::NotOwn},
      {"2026-03-01T01:00:00+02:00", "2026-02-28T23:00:00.000Z", UpdateEcho::Own},
      {"2026-03-01T01:00:00+02:00", "2026-03-01T01:00:00+02:00", UpdateEcho::Own},
      {"2026-03-01T01:00:00+02:00", "2026-03-01T01:00:00Z", UpdateEcho::NotOwn},
      {"2026-03-01T01:00:00+02:00", "", UpdateEcho::NotOwn},
  };
  for (const auto& c : cases) {
    ParsedTask file{"Plan", "body", "todo", {}, c.written};
    PendingUpdate sent;
    sent.TaskID = "t1";
    sent.Title = ContentDigest("Plan");
    sent.Status = ContentDigest("todo");
    sent.Description = ContentDigest("body");
    sent.Deadline = DeadlineDigest(*api::Time::Parse(*DeadlineToSend(c.written)));
    sent.Whole = FileView(file, {});
    TaskData remote;
    remote.ID = "t1";
    remote.Title = "Plan";
    remote.Description = "body";
    remote.Status = "todo";
    if (*c.remote) remote.Deadline = *api::Time::Parse(c.remote);
    EXPECT_EQ(EchoOf(sent, remote), c.want) << c.written << " / " << c.remote;
  }
}

// A change made to a service version, and whether the version changed so
// is this client's own.
struct OwnCase {
  const char* what;
  std::function<void(TaskData&)> change;
  bool own;
};

void expectOwnership(const SyncState& state, const TaskData& base, std::initializer_list<OwnCase> cases) {
  for (const auto& c : cases) {
    TaskData remote = base;
    c.change(remote);
    EXPECT_EQ(IsOwnVersion(state, remote), c.own) << c.what;
  }
}

// A service version is this client's own only when its content is what was
// recorded; its stamp decides nothing, either way.
TEST(IsOwnVersion, OnlyTheRecordedContentIsOwnWhateverTheStamp) {
  TaskData recorded;
  recorded.ID = "t1";
  recorded.Title = "Plan";
  recorded.Description = "Ours";
  recorded.Status = "todo";
  recorded.Notes = {{"n1", "Findings", "", ""}};
  recorded.Version = 1760000000LL * 1000000000;
  SyncState state;
  state.Tasks["t1"] = {recorded.Version, TaskDataDigest(recorded), "Plan.md"};
  expectOwnership(state, recorded, {
      {"the version recorded", [](TaskData&) {}, true},
      {"the content recorded, stamped later", [](TaskData& t) { t.Version += 7000; }, true},
      {"a line added in the same second", [](TaskData& t) { t.Description += "\nTheirs"; }, false},
      {"a note changed in the same second", [](TaskData& t) { t.Notes[0].Content = "Theirs"; }, false},
      {"a tag added, stamped later",
       [](TaskData& t) {
         t.Tags = {"x"};
         t.Version += 1;
       },
       false},
      {"another task", [](TaskData& t) { t.ID = "t2"; }, false},
  });
  // A record without content proves nothing, not even at its own stamp.
  state.Tasks["t1"].Digest.clear();
  EXPECT_FALSE(IsOwnVersion(state, recorded));
}

// After a change whose replies do not show the whole task (only notes were
// sent), the task is recorded as its files hold it: the service's version
// that holds the same is this client's own, whatever its stamp.
TEST(IsOwnVersion, ATaskRecordedAsItsFilesHoldItIsOwnOnlyWhileTheServiceHoldsTheSame) {
  const ParsedTask file{"Plan", "Ours", "To Do", {"x"}, "2030-05-01"};
  SyncState state;
  state.Tasks["t1"] = {1760000000LL * 1000000000, TaskViewDigest(FileView(file, {{"n1", ContentDigest("Findings")}})),
                       "Plan.md"};
  TaskData service;
  service.ID = "t1";
  service.Title = "Plan";
  service.Description = "Ours";
  service.Status = "todo";
  service.Tags = {"x"};
  service.Deadline = *api::Time::Parse("2030-05-01T00:00:00Z");
  service.Notes = {{"n1", "Findings", "", ""}};
  service.Version = 1760000000LL * 1000000000 + 7000;
  expectOwnership(state, service, {
      {"the same, stamped apart", [](TaskData&) {}, true},
      {"the note changed", [](TaskData& t) { t.Notes[0].Content = "Theirs"; }, false},
      {"a note added", [](TaskData& t) { t.Notes.push_back({"n2", "More", "", ""}); }, false},
      {"the body changed", [](TaskData& t) { t.Description = "Theirs"; }, false},
      {"the tags changed", [](TaskData& t) { t.Tags.clear(); }, false},
      {"another deadline", [](TaskData& t) { t.Deadline = *api::Time::Parse("2030-05-02T00:00:00Z"); }, false},
  });
}

}  // namespace
}  // namespace qvsync
