// Whether a service version is this client's own: the recorded content
// decides, and what a version is to a change whose reply was lost.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sync/own_version.h"

namespace qvsync {
namespace own_version_test {

// The task "t1" with its fields as the service holds them.
TaskData taskT1(std::string title, std::string description, std::string status) {
  TaskData task;
  task.ID = "t1";
  task.Title = std::move(title);
  task.Description = std::move(description);
  task.Status = std::move(status);
  return task;
}

using Kind = Ownership::Kind;

// The state of a client that recorded `base` and journalled `entry` on it.
SyncState journalledOn(const TaskData& base, const PendingUpdate& entry) {
  SyncState state;
  state.Tasks[base.ID] = {1, TaskDataDigest(base), "Plan.md"};
  state.Updating.push_back(entry);
  return state;
}

// The rule itself, part by part: each part holds the proven value or a
// value sent for it, and nothing else differs. Parts still holding the
// proven value are named to go again, in any order the requests took, and
// however many values were sent for a part.
TEST(CompareParts, EachPartHoldsTheProvenValueOrAValueSentAndNothingElse) {
  const PartDigests proven = {{"title", "p-title"}, {"description", "p-body"}, {"note:n1", "p-one"}};
  const SentValues sent = {{"description", {"s-body1", "s-body2"}}, {"note:n1", {"s-one"}}, {"note:n9", {"s-new"}}};
  struct Case {
    const char* what;
    PartDigests version;
    Kind want;
    std::vector<std::string> toSend, others;
  };
  const Case cases[] = {
      {"nothing landed", proven, Kind::OwnSoFar, {"description", "note:n1", "note:n9"}, {}},
      {"the first value of the body", {{"title", "p-title"}, {"description", "s-body1"}, {"note:n1", "p-one"}},
       Kind::OwnSoFar, {"note:n1", "note:n9"}, {}},
      {"the later value of the body and the note",
       {{"title", "p-title"}, {"description", "s-body2"}, {"note:n1", "s-one"}}, Kind::OwnSoFar, {"note:n9"}, {}},
      {"every part", {{"title", "p-title"}, {"description", "s-body2"}, {"note:n1", "s-one"}, {"note:n9", "s-new"}},
       Kind::Own, {}, {}},
      {"the note alone, out of order", {{"title", "p-title"}, {"description", "p-body"}, {"note:n1", "s-one"}},
       Kind::OwnSoFar, {"description", "note:n9"}, {}},
      {"someone's title", {{"title", "t-title"}, {"description", "s-body1"}, {"note:n1", "p-one"}}, Kind::NotOwn,
       {"note:n1", "note:n9"}, {"title"}},
      {"someone's words in a part sent", {{"title", "p-title"}, {"description", "t-body"}, {"note:n1", "p-one"}},
       Kind::NotOwn, {"note:n1", "note:n9"}, {"description"}},
      {"a note removed", {{"title", "p-title"}, {"description", "p-body"}}, Kind::NotOwn,
       {"description", "note:n9"}, {"note:n1"}},
      {"someone's note added",
       {{"title", "p-title"}, {"description", "p-body"}, {"note:n1", "p-one"}, {"note:n5", "t-five"}}, Kind::NotOwn,
       {"description", "note:n1", "note:n9"}, {"note:n5"}},
  };
  for (const auto& c : cases) {
    const Ownership got = CompareParts(proven, sent, c.version);
    EXPECT_EQ(got.Of, c.want) << c.what;
    EXPECT_EQ(got.ToSend, c.toSend) << c.what;
    EXPECT_EQ(got.Others, c.others) << c.what;
  }
  // A value sent that is the proven value leaves nothing to send.
  EXPECT_EQ(CompareParts(proven, {{"title", {"p-title"}}}, proven).Of, Kind::Own);
}

// The version this client knew: a title, a body, one note. The update sent
// the title, the status and the body, not the note (it was not edited).
TEST(OwnershipOf, OnlyWhatWasSentOnTopOfTheVersionKnownIsOwnAndMoreOnTopIsSomeoneElses) {
  const std::string note = "eeeeeeee-0000-4000-8000-000000000001";
  TaskData base = taskT1("Plan", "body\n", "todo");
  base.Notes = {{note, "Findings", "", ""}};
  SentChange sent;
  sent.Title = "Plan mine";
  sent.Status = "in-progress";
  sent.Description = "body";
  const PendingUpdate entry = JournalEntryOf("t1", sent, base, {{"Plan.md", ContentDigest("file")}});

  TaskData own = base;
  own.Title = "Plan mine";
  own.Description = "body";
  own.Status = "in-progress";
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    Kind want;
    bool holdsEverySent;
  };
  const Case cases[] = {
      {"every part sent", [](TaskData&) {}, Kind::Own, true},
      {"a tag added", [](TaskData& t) { t.Tags = {"x"}; }, Kind::NotOwn, true},
      {"a deadline set", [](TaskData& t) { t.Deadline = *api::Time::Parse("2030-05-01T00:00:00Z"); }, Kind::NotOwn,
       true},
      {"the note edited", [](TaskData& t) { t.Notes[0].Content = "Findings, theirs"; }, Kind::NotOwn, true},
      {"a note added", [](TaskData& t) { t.Notes.push_back({"n2", "More", "", ""}); }, Kind::NotOwn, true},
      {"the body changed", [](TaskData& t) { t.Description = "body, theirs"; }, Kind::NotOwn, false},
      {"the title not applied", [](TaskData& t) { t.Title = "Plan"; }, Kind::OwnSoFar, false},
  };
  const SyncState state = journalledOn(base, entry);
  for (const auto& c : cases) {
    TaskData remote = own;
    c.change(remote);
    EXPECT_EQ(OwnershipOf(state, remote, {}).Of, c.want) << c.what;
    EXPECT_EQ(HoldsEverySent(entry, remote), c.holdsEverySent) << c.what;
  }
  // Without a version known nothing but the record is this client's own:
  // what holds what was sent is this change with someone else's, pulled or
  // met as a conflict.
  const PendingUpdate unproven = JournalEntryOf("t1", sent, std::nullopt, {});
  EXPECT_EQ(OwnershipOf(journalledOn(base, unproven), own, {}).Of, Kind::NotOwn);
  EXPECT_EQ(OwnershipOf(journalledOn(base, unproven), base, {}).Of, Kind::Own);
  EXPECT_TRUE(HoldsEverySent(unproven, own));
}

// "Plan" with the notes n1 "one" and n2 "two", and a change of it that
// sends a body line u1 and a line in each note.
struct TwoNotesChanged {
  std::string n1, n2;
  TaskData base;
  SentChange sent;
};

TwoNotesChanged twoNotesChanged() {
  TwoNotesChanged c{"eeeeeeee-0000-4000-8000-000000000001", "eeeeeeee-0000-4000-8000-000000000002", {}, {}};
  c.base = taskT1("Plan", "body", "todo");
  c.base.Notes = {{c.n1, "one", "", ""}, {c.n2, "two", "", ""}};
  c.sent.Title = "Plan";
  c.sent.Status = "todo";
  c.sent.Description = "body\nu1";
  c.sent.Notes = {{c.n1, "one, mine"}, {c.n2, "two, mine"}};
  return c;
}

const TwoNotesChanged kTwoNotesChanged = twoNotesChanged();

// A change sent as several requests (the fields, then each note in turn):
// a version that holds the parts sent before the pass ended, and nothing
// else, is this client's own so far; parts out of order, or with someone
// else's change beside them, are not.
TEST(OwnershipOf, ThePartsSentSoFarInAnyOrderAreOwnSoFarAndNothingElseIs) {
  const auto& [n1, n2, base, sent] = kTwoNotesChanged;
  const PendingUpdate entry = JournalEntryOf("t1", sent, base, {});
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    Kind want;
  };
  const Case cases[] = {
      {"nothing applied", [](TaskData&) {}, Kind::OwnSoFar},
      {"the fields", [](TaskData& t) { t.Description = "body\nu1"; }, Kind::OwnSoFar},
      {"the fields and the first note",
       [](TaskData& t) {
         t.Description = "body\nu1";
         t.Notes[0].Content = "one, mine";
       },
       Kind::OwnSoFar},
      {"every part",
       [](TaskData& t) {
         t.Description = "body\nu1";
         t.Notes[0].Content = "one, mine";
         t.Notes[1].Content = "two, mine";
       },
       Kind::Own},
      {"the first note without the fields", [](TaskData& t) { t.Notes[0].Content = "one, mine"; }, Kind::OwnSoFar},
      {"the second note alone, the first failed", [](TaskData& t) { t.Notes[1].Content = "two, mine"; },
       Kind::OwnSoFar},
      {"the fields and someone's tag",
       [](TaskData& t) {
         t.Description = "body\nu1";
         t.Tags = {"x"};
       },
       Kind::NotOwn},
      {"the fields and someone's second note",
       [](TaskData& t) {
         t.Description = "body\nu1";
         t.Notes[1].Content = "two, theirs";
       },
       Kind::NotOwn},
  };
  const SyncState state = journalledOn(base, entry);
  for (const auto& c : cases) {
    TaskData remote = base;
    c.change(remote);
    EXPECT_EQ(OwnershipOf(state, remote, {}).Of, c.want) << c.what;
  }
  // A pass that sends the body again, changed since, over an entry whose
  // outcome it never saw: either value of the body is this client's own.
  SentChange again = sent;
  again.Description = "body\nu1\nu2";
  again.Notes.clear();
  const PendingUpdate later = JournalEntryOf("t1", again, base, {}, &entry);
  TaskData first = base;
  first.Description = "body\nu1";
  first.Notes[1].Content = "two, mine";
  EXPECT_EQ(OwnershipOf(journalledOn(base, later), first, {}).Of, Kind::OwnSoFar);
  first.Description = "body\nu1\nu2";
  EXPECT_EQ(OwnershipOf(journalledOn(base, later), first, {}).Of, Kind::OwnSoFar);
  first.Description = "body\nu3";
  EXPECT_EQ(OwnershipOf(journalledOn(base, later), first, {}).Of, Kind::NotOwn);
}

// After a note-only change the record is the version known with the note as
// sent, in the service's own terms: text that ends in a line feed, a status
// the files spell otherwise, a deadline and tags the files do not show all
// stay as the service holds them, so its next version is this client's own.
// A deadline sent is what was sent as its instant: the service's version
// that holds it, however spelled, is the echo; another instant is not even
// the change.
TEST(OwnershipOf, ADeadlineSentIsHeldAsItsInstantHoweverTheServiceSpellsIt) {
  struct Case {
    const char* sent;
    const char* remote;  // "" for none
    Kind want;
  };
  const Case cases[] = {
      {"2026-03-01T00:00:00Z", "2026-03-01T00:00:00.000Z", Kind::Own},
      {"2026-03-01T00:00:00Z", "2026-03-01T00:00:00+00:00", Kind::Own},
      {"2026-03-01T00:00:00Z", "2026-03-01T09:00:00Z", Kind::NotOwn},
      {"2026-03-01T01:00:00+02:00", "2026-02-28T23:00:00.000Z", Kind::Own},
      {"2026-03-01T01:00:00+02:00", "2026-03-01T01:00:00+02:00", Kind::Own},
      {"2026-03-01T01:00:00+02:00", "2026-03-01T01:00:00Z", Kind::NotOwn},
      // Not landed: the version known holds no deadline.
      {"2026-03-01T01:00:00+02:00", "", Kind::OwnSoFar},
  };
  TaskData base;
  base.ID = "t1";
  base.Title = "Plan";
  base.Description = "body";
  base.Status = "todo";
  for (const auto& c : cases) {
    SentChange sent;
    sent.Title = "Plan";
    sent.Status = "todo";
    sent.Deadline = *api::Time::Parse(c.sent);
    const PendingUpdate entry = JournalEntryOf("t1", sent, base, {});
    TaskData remote = base;
    if (*c.remote) remote.Deadline = *api::Time::Parse(c.remote);
    EXPECT_EQ(OwnershipOf(journalledOn(base, entry), remote, {}).Of, c.want) << c.sent << " / " << c.remote;
  }
}

TEST(Applied, ANoteSentOnTopOfTheVersionKnownIsTheServicesNextVersionWhateverItsOtherText) {
  const std::string note = "eeeeeeee-0000-4000-8000-000000000001";
  TaskData base = taskT1("Alpha", "v0\n", "completed");
  base.Tags = {"x"};
  base.Deadline = *api::Time::Parse("2030-05-01T09:30:00+02:00");
  base.Notes = {{note, "Findings\n", "", ""}, {"n2", "Other\n", "", ""}};
  SentChange sent;
  sent.Notes = {{note, "Findings\nmore"}};
  SyncState state;
  state.Tasks["t1"] = {1, TaskDataDigest(Applied(base, sent)), "Alpha.md"};
  TaskData next = base;
  next.Notes[0].Content = "Findings\nmore";
  next.Version = 7;
  EXPECT_TRUE(IsOwnVersion(state, next));
  next.Description = "v0";
  EXPECT_FALSE(IsOwnVersion(state, next));
  // A note added joins the task.
  SentChange added;
  added.Notes = {{"n3", "New"}};
  EXPECT_EQ(Applied(base, added).Notes.size(), 3u);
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
  TaskData recorded = taskT1("Plan", "Ours", "todo");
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

// A note this client created whose reply it never read: the version that
// differs from the record only by it is this client's own, and only that.
TEST(OwnershipOf, OnlyANoteUnboundHoldingWhatWasSentAndMadeInItsWindowIsACreatedNote) {
  TaskData recorded = taskT1("Plan", "Ours\n", "todo");
  SyncState state;
  state.Tasks["t1"] = {1, TaskDataDigest(recorded), "Plan.md"};
  PendingCreate pending;
  pending.Kind = "note";
  pending.File = "Mine.md";
  pending.TaskID = "t1";
  pending.Title = ContentDigest("t1");
  pending.Description = ContentDigest("Findings");
  pending.SinceMillis = 1760000000000;
  pending.UntilMillis = 1760000034000;
  state.Creating.push_back(pending);
  TaskData made = recorded;
  made.Notes = {{"n1", "Findings", "2025-10-09T08:53:21Z", "2025-10-09T08:53:21Z"}};
  NoteFilenameMap bound;
  struct Case {
    const char* what;
    std::function<void(TaskData&, NoteFilenameMap&)> change;
    bool own;
  };
  const Case cases[] = {
      {"the note made", [](TaskData&, NoteFilenameMap&) {}, true},
      {"and a line of someone else's", [](TaskData& t, NoteFilenameMap&) { t.Description += "Theirs"; }, false},
      {"other words", [](TaskData& t, NoteFilenameMap&) { t.Notes[0].Content = "Theirs"; }, false},
      {"made after the window",
       [](TaskData& t, NoteFilenameMap&) { t.Notes[0].CreatedAt = "2025-10-09T08:54:21Z"; }, false},
      {"bound to a file", [](TaskData&, NoteFilenameMap& b) { b["t1/n1"] = "Theirs.md"; }, false},
  };
  for (const auto& c : cases) {
    TaskData remote = made;
    NoteFilenameMap files = bound;
    c.change(remote, files);
    EXPECT_EQ(OwnershipOf(state, remote, files).own(), c.own) << c.what;
  }
  // A note this pass added, by its id and content as the service returned
  // it, whatever its time.
  TaskData late = made;
  late.Notes[0].CreatedAt = "2025-10-09T08:54:21Z";
  EXPECT_TRUE(OwnershipOf(state, late, {}, {{"n1", "Findings"}}).own());
  EXPECT_FALSE(OwnershipOf(state, late, {}, {{"n1", "Theirs"}}).own());
}

// A change journalled on the version known, whose pass also added a note
// and lost that reply: a version that holds the note and the parts sent so
// far is this client's own so far; one with someone else's change beside
// them, or with a note no pending addition explains, is not.
TEST(OwnershipOf, ANoteAddedWhoseReplyWasLostIsAPartOfTheChangeBeneathIt) {
  const std::string n1 = "eeeeeeee-0000-4000-8000-000000000001";
  TaskData base = taskT1("Plan", "body", "todo");
  base.Notes = {{n1, "one", "", ""}};
  SyncState state;
  PendingCreate pending;
  pending.Kind = "note";
  pending.TaskID = "t1";
  pending.Description = ContentDigest("More");
  pending.SinceMillis = 1760000000000;
  pending.UntilMillis = 1760000034000;
  state.Creating.push_back(pending);
  SentChange sent;
  sent.Title = "Plan";
  sent.Status = "todo";
  sent.Description = "body\nu1";
  sent.Notes = {{n1, "one, mine"}};
  const PendingUpdate entry = JournalEntryOf("t1", sent, base, {});
  const NoteData added{"n9", "More", "2025-10-09T08:53:21Z", "2025-10-09T08:53:21Z"};
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    Kind want;
  };
  const Case cases[] = {
      {"the note and the fields", [](TaskData&) {}, Kind::OwnSoFar},
      {"the note and every part", [](TaskData& t) { t.Notes[0].Content = "one, mine"; }, Kind::Own},
      {"the note made after its window", [](TaskData& t) { t.Notes[1].CreatedAt = "2025-10-09T08:54:21Z"; },
       Kind::NotOwn},
      {"the note in other words", [](TaskData& t) { t.Notes[1].Content = "Theirs"; }, Kind::NotOwn},
      {"and someone's edit of the other note", [](TaskData& t) { t.Notes[0].Content = "one, theirs"; },
       Kind::NotOwn},
  };
  state.Tasks["t1"] = {1, TaskDataDigest(base), "Plan.md"};
  state.Updating.push_back(entry);
  for (const auto& c : cases) {
    TaskData remote = base;
    remote.Description = "body\nu1";
    remote.Notes.push_back(added);
    c.change(remote);
    EXPECT_EQ(OwnershipOf(state, remote, {}).Of, c.want) << c.what;
  }
  TaskData remote = base;
  remote.Description = "body\nu1";
  remote.Notes.push_back(added);
  // Bound to another file, the note is that file's: no pending addition
  // explains it.
  EXPECT_EQ(OwnershipOf(state, remote, {{"t1/n9", "More.md"}}).Of, Kind::NotOwn);
  EXPECT_EQ(OwnershipOf(SyncState{}, remote, {}).Of, Kind::NotOwn);
}

// The last release journalled a change without its steps; it sent the
// task's fields, then each note in the order of the notes' file names.
// Killed between requests, its entry is settled by those parts: the version
// that holds the parts sent first, and each of the rest as this client last
// wrote it to its file, is its own so far; not one that holds a later part
// without an earlier, a rest note changed by someone (its file is not what
// this client wrote), or a rest whose file changed since it was sent.
TEST(IsOwnSoFarByLastRelease, ThePartsSentFirstInThatReleasesOrderAndTheRestAsWrittenAreOwnSoFar) {
  const auto& [n1, n2, base, sent] = kTwoNotesChanged;
  PendingUpdate entry = JournalEntryOf("t1", sent, base, {});
  entry.Echo = TaskDataDigest(Applied(base, sent));
  // The digest of the file this client wrote for a note, as rendered.
  auto writtenAs = [](const NoteData& note) { return ContentDigest("file of " + note.Content); };
  // n2's file sorts before n1's: the release sent n2 first.
  const std::map<std::string, SentNoteFile> files = {
      {n1, {"Plan-b.md", "one, mine", ContentDigest("file of one")}},
      {n2, {"Plan-a.md", "two, mine", ContentDigest("file of two")}},
  };
  struct Case {
    const char* what;
    std::function<void(TaskData&, std::map<std::string, SentNoteFile>&)> change;
    bool own;
  };
  const Case cases[] = {
      {"the fields", [](TaskData&, auto&) {}, true},
      {"the fields and the note sent first", [&](TaskData& t, auto&) { t.Notes[1].Content = "two, mine"; }, true},
      {"the fields and the note sent last", [&](TaskData& t, auto&) { t.Notes[0].Content = "one, mine"; }, false},
      {"nothing", [](TaskData& t, auto&) { t.Description = "body"; }, false},
      {"the fields and someone's note", [](TaskData& t, auto&) { t.Notes[0].Content = "one, theirs"; }, false},
      {"the fields and someone's tag", [](TaskData& t, auto&) { t.Tags = {"x"}; }, false},
      {"a rest note's file changed since", [&](TaskData&, auto& f) { f[n1].Content.reset(); }, false},
      {"a note whose file is not known", [&](TaskData&, auto& f) { f.erase(n1); }, false},
  };
  for (const auto& c : cases) {
    TaskData remote = base;
    remote.Description = "body\nu1";
    auto known = files;
    c.change(remote, known);
    EXPECT_EQ(IsOwnSoFarByLastRelease(entry, remote, known, writtenAs), c.own) << c.what;
  }
  // An entry of a later form is settled by its parts.
  TaskData fields = base;
  fields.Description = "body\nu1";
  PendingUpdate withSteps = entry;
  withSteps.Steps = {ContentDigest("step")};
  EXPECT_FALSE(IsOwnSoFarByLastRelease(withSteps, fields, files, writtenAs));
  EXPECT_FALSE(IsOwnSoFarByLastRelease(JournalEntryOf("t1", sent, base, {}), fields, files, writtenAs));
}

// The last release journalled a change with its steps over the version it
// read before its pass added a note, and recorded that version with the
// note. Its entry is read by the same rule: a version holding, beside the
// parts it sent so far, only notes bound to files of the folder is its own
// so far; someone's edit beside them is not.
TEST(OwnershipOf, TheLastReleasesStepsBeneathANoteItsPassAddedAreOwnSoFar) {
  const auto& [n1, n2, base, sent] = kTwoNotesChanged;
  const NoteData added{"eeeeeeee-0000-4000-8000-000000000009", "More", "2025-10-09T08:53:21Z", ""};
  PendingUpdate entry = JournalEntryOf("t1", sent, std::nullopt, {});
  SentChange fields = sent;
  fields.Notes.clear();
  SentChange first = fields;
  first.Notes = {sent.Notes[0]};
  entry.Steps = {TaskDataDigest(Applied(base, fields)), TaskDataDigest(Applied(base, first))};
  entry.Echo = TaskDataDigest(Applied(base, sent));
  TaskData recorded = base;
  recorded.Notes.push_back(added);
  SyncState state;
  state.Tasks["t1"] = {1, TaskDataDigest(recorded), "Plan.md"};
  state.Updating.push_back(entry);
  const NoteFilenameMap bound = {{"t1/" + added.ID, "More.md"}, {"t1/" + n1, "Plan-one.md"}, {"t1/" + n2, "Plan-two.md"}};
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    Kind want;
  };
  const Case cases[] = {
      {"nothing sent yet", [](TaskData& t) { t.Description = "body"; }, Kind::Own},
      {"the fields", [](TaskData&) {}, Kind::OwnSoFar},
      {"the fields and the first note", [](TaskData& t) { t.Notes[0].Content = "one, mine"; }, Kind::OwnSoFar},
      {"every part",
       [](TaskData& t) {
         t.Notes[0].Content = "one, mine";
         t.Notes[1].Content = "two, mine";
       },
       Kind::Own},
      {"the fields and someone's note", [](TaskData& t) { t.Notes[1].Content = "two, theirs"; }, Kind::NotOwn},
      {"the fields and someone's tag", [](TaskData& t) { t.Tags = {"x"}; }, Kind::NotOwn},
  };
  for (const auto& c : cases) {
    TaskData remote = Applied(base, fields);
    remote.Notes.push_back(added);
    c.change(remote);
    EXPECT_EQ(OwnershipOf(state, remote, bound).Of, c.want) << c.what;
  }
  // The note added bound to no file proves nothing.
  TaskData remote = Applied(base, fields);
  remote.Notes.push_back(added);
  EXPECT_EQ(OwnershipOf(state, remote, {}).Of, Kind::NotOwn);
}

// What the last release recorded of "Plan" ("Ours", todo, the note n1
// "Findings") after pushing its notes alone: the task as its files showed
// it, each part digested, then each note's id and content.
std::string planAsItsFilesShowedIt() {
  std::string framed = "view:";
  for (const char* part : {"Plan", "Ours", "todo"}) framed += ContentDigest(part);
  framed += TagsDigest({}) + ContentDigest("") + "2:n1" + ContentDigest("Findings");
  return ContentDigest(framed);
}

// A digest of a task as its files held it, in a record of this release's
// form, is no content the service returns: it proves nothing, even while the
// service holds what the files held. Only a record read from a state the
// last release wrote is read by that release's rule (below).
TEST(IsOwnVersion, ARecordOfTheFilesAnOlderReleaseMadeProvesNothing) {
  TaskData service = taskT1("Plan", "Ours", "todo");
  service.Notes = {{"n1", "Findings", "", ""}};
  SyncState state;
  state.Tasks["t1"] = {1, planAsItsFilesShowedIt(), "Plan.md"};
  EXPECT_FALSE(IsOwnVersion(state, service));
}

// The last release recorded a task whose notes alone it pushed as its files
// showed it, and every other version by its content with the deadline in
// the offset the service gave. Read from its state, such a record proves
// the service's version that shows as it did, and nothing else.
TEST(IsOwnVersion, ALastReleasesRecordIsReadByTheRuleThatWroteIt) {
  TaskData service = taskT1("Plan", "Ours", "todo");
  service.Notes = {{"n1", "Findings", "", ""}};
  const std::string asFilesShowedIt = std::string(kLastReleaseDigestPrefix) + planAsItsFilesShowedIt();
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    bool own;
  };
  const Case cases[] = {
      {"as the files showed it", [](TaskData&) {}, true},
      {"a line feed after the body, which no file shows", [](TaskData& t) { t.Description = "Ours\n"; }, true},
      {"a status spelled as push does not", [](TaskData& t) { t.Status = "To-Do"; }, true},
      {"a line feed after the note", [](TaskData& t) { t.Notes[0].Content = "Findings\n"; }, true},
      {"the body changed", [](TaskData& t) { t.Description = "Ours, theirs"; }, false},
      {"another status", [](TaskData& t) { t.Status = "done"; }, false},
      {"a tag added", [](TaskData& t) { t.Tags = {"x"}; }, false},
      {"a deadline set", [](TaskData& t) { t.Deadline = *api::Time::Parse("2030-05-01T00:00:00Z"); }, false},
      {"the note changed", [](TaskData& t) { t.Notes[0].Content = "Findings, theirs"; }, false},
      {"a note added", [](TaskData& t) { t.Notes.push_back({"n2", "More", "", ""}); }, false},
  };
  for (const auto& c : cases) {
    TaskData remote = service;
    c.change(remote);
    SyncState state;
    state.Tasks["t1"] = {1, asFilesShowedIt, "Plan.md"};
    EXPECT_EQ(IsOwnVersion(state, remote), c.own) << c.what;
  }

  // The service's content, with its deadline as the service spelled it.
  TaskData due = service;
  due.Deadline = *api::Time::Parse("2030-05-01T09:00:00+02:00");
  std::string content = TaskContentDigest({"Plan", "Ours", "todo", &due.Tags});
  content += "25:2030-05-01T09:00:00+02:00";
  content += "2:n18:Findings";
  SyncState state;
  state.Tasks["t1"] = {1, std::string(kLastReleaseDigestPrefix) + ContentDigest(content), "Plan.md"};
  EXPECT_TRUE(IsOwnVersion(state, due));
  // A build after it recorded the deadline in UTC, in a state still
  // without a version.
  SyncState later;
  later.Tasks["t1"] = {1, std::string(kLastReleaseDigestPrefix) + TaskDataDigest(due), "Plan.md"};
  EXPECT_TRUE(IsOwnVersion(later, due));
  due.Deadline = *api::Time::Parse("2030-05-01T10:00:00+02:00");
  EXPECT_FALSE(IsOwnVersion(state, due));
  EXPECT_FALSE(IsOwnVersion(later, due));
}

// A creation of "Mine.md" whose outcome was not seen, and the tasks it may
// have made: made from the start of its window's second on, holding its
// title or its description, while the file (by its name, or renamed with
// what it sent) still waits to be sent. Nothing else is.
TEST(MayBeMadeByCreation, ATaskLikeWhatAWaitingCreationSentMadeFromItsWindowOnIsOne) {
  PendingCreate pending;
  pending.Kind = "task";
  pending.File = "Mine.md";
  pending.Title = ContentDigest("My new task");
  pending.Description = ContentDigest("My words");
  pending.Status = ContentDigest("todo");
  pending.Tags = TagsDigest({});
  pending.SinceMillis = 1760000000500;  // 2025-10-09T08:53:20.5Z
  pending.UntilMillis = 1760000034000;
  SyncState state;
  state.Creating.push_back(pending);
  const std::vector<NewTaskFile> mine = {{"Mine.md", {"Other title", "Other words", "todo", {}, ""}, 0}};
  const std::vector<NewTaskFile> renamed = {{"Renamed.md", {"My new task", "My words", "todo", {}, ""}, 0}};
  const std::vector<NewTaskFile> another = {{"Renamed.md", {"My new task", "Edited", "todo", {}, ""}, 0}};
  TaskData made = taskT1("My new task", "My words", "todo");
  made.CreatedAt = "2025-10-09T08:53:20Z";
  struct Case {
    const char* what;
    std::function<void(TaskData&)> change;
    const std::vector<NewTaskFile>* files;
    bool may;
  };
  const Case cases[] = {
      {"what was sent, stamped in the window's second", [](TaskData&) {}, &mine, true},
      {"with someone's words on it", [](TaskData& t) { t.Description += "\ntheirs"; }, &mine, true},
      {"retitled", [](TaskData& t) { t.Title = "Theirs"; }, &mine, true},
      {"retitled and in other words", [](TaskData& t) { t.Title = t.Description = "Theirs"; }, &mine, false},
      {"made a second before the window", [](TaskData& t) { t.CreatedAt = "2025-10-09T08:53:19Z"; }, &mine, false},
      {"made an hour later", [](TaskData& t) { t.CreatedAt = "2025-10-09T09:53:20Z"; }, &mine, true},
      {"without a time it was made", [](TaskData& t) { t.CreatedAt.clear(); }, &mine, false},
      {"the file renamed", [](TaskData&) {}, &renamed, true},
      {"the file renamed and edited", [](TaskData&) {}, &another, false},
      {"no file waiting", [](TaskData&) {}, nullptr, false},
  };
  for (const auto& c : cases) {
    TaskData task = made;
    c.change(task);
    EXPECT_EQ(MayBeMadeByCreation(state, c.files ? *c.files : std::vector<NewTaskFile>{}, task), c.may) << c.what;
  }
  // A creation that sent no description is not met by another empty one;
  // a note's creation makes no task.
  SyncState bare = state;
  bare.Creating[0].Description = ContentDigest("");
  TaskData empty = taskT1("Theirs", "", "todo");
  empty.CreatedAt = made.CreatedAt;
  EXPECT_FALSE(MayBeMadeByCreation(bare, mine, empty));
  SyncState note = state;
  note.Creating[0].Kind = "note";
  EXPECT_FALSE(MayBeMadeByCreation(note, mine, made));
}

}  // namespace own_version_test
}  // namespace qvsync
