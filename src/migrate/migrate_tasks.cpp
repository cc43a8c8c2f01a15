// Tasks, boards and saved queries. Their create requests carry no metadata,
// so the migration marker follows in a request of its own; each creation is
// put on record in the journal until its copy carries the marker. Task
// notes and links wait for a second pass (a link can only point at a copy
// once every task has one), and a task's time of copy is written last, so
// that a copy without it is one a stopped run left to complete.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/wire.h"
#include "util/short_forms.h"
#include "text/utf8.h"
#include "migrate/migrate.h"
#include "migrate/migrate_journal.h"
#include "migrate/migrate_kind.h"

namespace migrate {
namespace {

constexpr std::string_view kTasks = "tasks";

// A task copy to finish once all tasks exist: its notes and links, then its
// time of copy.
struct taskWithLinks {
  std::string oldID;
  std::string newID;
  std::vector<std::string> linkedToIDs;
  std::vector<api::Note> notes;
  // The links the copy already has (a copy completed by a later run).
  std::vector<std::string> copyLinks;
  // Whether everything before the second pass reached the copy; only then
  // may the time of copy say it is complete.
  bool filledIn = true;
};

api::CreateTaskRequest taskCreate(const api::Task& t) {
  // The folder path, the parent and everything the service derives stay
  // behind; notes and links come in the second pass.
  return {.title = t.title, .description = t.description, .status = t.status, .tags = t.tags};
}

bool lacksKey(const api::Task& copy, const std::string& key) {
  const nlohmann::ordered_json& has = copy.metadata.raw();
  return !has.is_object() || !has.contains(key);
}

// Kickoff and deadline, then the task's own metadata, each only where `copy`
// (the target's record, empty for a new copy) lacks it. A failure is said in
// `errors` and leaves the copy without its time of copy, so the next run
// adds what is still missing.
bool fillInTask(const api::Client& target, const api::Task& task, const std::string& newID, const api::Task& copy,
                std::vector<std::string>& errors) {
  bool complete = true;
  auto check = [&](const auto& sent, std::string_view what) {
    if (sent) return;
    complete = false;
    errors.push_back(fmt::format("{} of task {}: {}", what, util::shortID(task.id), sent.error().message));
  };
  const bool kickoff = task.kickoff.isSet() && !copy.kickoff.isSet();
  const bool deadline = task.deadline.isSet() && !copy.deadline.isSet();
  if (kickoff || deadline) {
    api::UpdateTaskRequest update;
    if (kickoff) update.kickoff = wholeSeconds(task.kickoff);
    if (deadline) update.deadline = wholeSeconds(task.deadline);
    check(target.UpdateTask(newID, update), "kickoff and deadline");
  }
  if (task.metadata.isObject()) {
    for (const auto& [key, value] : task.metadata.raw().items()) {
      if (key == "source_id" || key == "migrated_at" || !lacksKey(copy, key)) continue;
      check(target.PatchTaskMetadata(newID, key, api::JsonValue(value)), fmt::format("metadata {}", key));
    }
  }
  return complete;
}

// The notes and links of `task` that its copy does not have yet: notes by
// content (as many of each as the source has), links by the copy's ID of the
// linked task, resolved in the second pass.
taskWithLinks missingFrom(const api::Task& task, const std::string& newID, const api::Task& copy) {
  taskWithLinks missing{task.id, newID, {}, {}, {}};
  std::multiset<std::string> present;
  for (const api::Note& note : copy.notes) present.insert(note.content);
  for (const api::Note& note : task.notes) {
    if (auto it = present.find(note.content); it != present.end()) {
      present.erase(it);
      continue;
    }
    missing.notes.push_back(note);
  }
  missing.linkedToIDs = task.linkedToIds;
  missing.copyLinks = copy.linkedToIds;
  return missing;
}

// The second pass: notes, then links rewritten to the copies, then the time
// of copy on each copy that got everything.
void addNotesAndLinks(const migrationRun& run, const std::vector<taskWithLinks>& pending, migrationStats& stats) {
  std::int64_t notesAdded = 0;
  std::int64_t linksAdded = 0;
  for (const taskWithLinks& task : pending) {
    bool complete = task.filledIn;
    for (const api::Note& note : task.notes) {
      auto added = run.target.AddNote(task.newID, note.content);
      if (added) {
        ++notesAdded;
      } else {
        complete = false;
        stats.errors.push_back(
            fmt::format("note on task {}: {}", util::shortID(task.oldID), added.error().message));
      }
    }
    std::vector<std::string> linked;
    linked.reserve(task.linkedToIDs.size());
    for (const std::string& id : task.linkedToIDs) {
      std::string copyID = remapID(run.ids.tasks, id);
      if (std::ranges::find(task.copyLinks, copyID) == task.copyLinks.end()) linked.push_back(std::move(copyID));
    }
    if (!linked.empty()) {
      auto added = run.target.AddLinkedItems(task.newID, linked);
      if (added) {
        linksAdded += static_cast<std::int64_t>(linked.size());
      } else {
        complete = false;
        stats.errors.push_back(fmt::format("links on task {}: {}", util::shortID(task.oldID), added.error().message));
      }
    }
    if (!complete) continue;
    api::JsonValue markers = migrationMeta(task.oldID);
    if (auto marked = run.target.PatchTaskMetadata(task.newID, "migrated_at", api::JsonValue(markers.raw()["migrated_at"]));
        !marked) {
      // The copy has all it should; without its time of copy the next run
      // only looks it over again.
      stats.errors.push_back(
          fmt::format("time of copy on task {}: {}", util::shortID(task.oldID), marked.error().message));
    }
  }
  if (notesAdded > 0) run.io.out << fmt::format("  added {} note(s)\n", notesAdded);
  if (linksAdded > 0) run.io.out << fmt::format("  added {} link(s)\n", linksAdded);
}

// Puts the marker on a copy, the first request after its create: from then
// on the next run knows the copy by it.
util::Status markTask(const api::Client& target, const api::Task& task, const std::string& copyID) {
  api::JsonValue markers = migrationMeta(task.id);
  auto marked = target.PatchTaskMetadata(copyID, "source_id", api::JsonValue(markers.raw()["source_id"]));
  if (!marked) return util::wrap(fmt::format("created as {} but its marker could not be set", util::shortID(copyID)), marked.error());
  return {};
}

}  // namespace

util::Result<migrationStats> migrateTasks(const migrationRun& run) {
  std::vector<taskWithLinks> pending;
  // The target's marked copies by their ID, for completing them.
  std::map<std::string, api::Task> copies;
  leftBehindCopies<api::Task> leftBehind;
  leftBehind.sentOf = [](const api::Task& copy) { return api::wire::toText(taskCreate(copy)); };
  leftBehind.createdAt = [](const api::Task& copy) { return copy.created_at; };
  // A task created without a status gets the service's first one.
  leftBehind.derived = {"status"};
  std::vector<std::string> fillErrors;

  // Finishes a copy that exists and carries its marker (or just got it).
  auto finish = [&](const api::Task& t, const std::string& copyID, const api::Task& copy) {
    taskWithLinks missing = missingFrom(t, copyID, copy);
    missing.filledIn = fillInTask(run.target, t, copyID, copy, fillErrors);
    pending.push_back(std::move(missing));
  };

  kindOps<api::Task> ops{
      .list = [](const api::Client& c) { return c.ListTasks(); },
      .label = [](const api::Task& t) { return text::Truncate(t.title, 50); },
      .errorLabel = [](const api::Task& t) { return text::Truncate(t.title, 40); },
      .dryRunExtra =
          [](const api::Task& t) {
            std::string extra;
            if (!t.notes.empty()) extra += fmt::format("    + {} note(s)\n", t.notes.size());
            if (!t.linkedToIds.empty()) extra += fmt::format("    + {} link(s)\n", t.linkedToIds.size());
            return extra;
          },
      .create = [&](const api::Task& t) -> util::Result<std::string> {
        createJournal* journal = run.journal;
        if (journal != nullptr) {
          // A creation of an earlier run that may have reached the target
          // before its marker did is looked for, not sent again.
          if (auto recorded = journal->pending(kTasks, t.id)) {
            if (auto copy = leftBehind.find(*recorded, run.io)) {
              if (auto marked = markTask(run.target, t, copy->id); !marked) return std::unexpected(marked.error());
              // Marked, the copy is found by its marker from now on; a record
              // that could not be taken off is settled by the next run.
              (void)journal->settle(kTasks, t.id);
              finish(t, copy->id, *copy);
              return copy->id;
            }
          }
        }
        const api::CreateTaskRequest req = taskCreate(t);
        if (journal != nullptr) {
          auto sent = api::wire::toText(req);
          if (!sent) return std::unexpected(sent.error());
          if (auto recorded = journal->begin(kTasks, t.id, *sent); !recorded) {
            return util::wrap("could not record the creation", recorded.error());
          }
        }
        auto created = run.target.CreateTask(req);
        if (!created) {
          // The record stays while the creation may have happened. One that
          // could not be taken off after a refusal only costs the next run a
          // look for a copy it will not find.
          if (journal != nullptr && certainlyRefused(created.error())) (void)journal->settle(kTasks, t.id);
          return std::unexpected(created.error());
        }
        // The copy's ID only narrows the next run's search: without it the
        // copy is still found by what was sent.
        if (journal != nullptr) (void)journal->created(kTasks, t.id, created->id);
        if (auto marked = markTask(run.target, t, created->id); !marked) return std::unexpected(marked.error());
        // A record that could not be taken off is settled by the next run,
        // which finds the copy by its marker.
        if (journal != nullptr) (void)journal->settle(kTasks, t.id);
        finish(t, created->id, api::Task{});
        return created->id;
      },
      .seenOnTarget = [&](const api::Task& copy) { copies[copy.id] = copy; },
      .unmarkedOnTarget = [&](const api::Task& copy) { leftBehind.add(copy); },
      .complete =
          [&](const api::Task& t, const std::string& copyID) {
            auto copy = copies.find(copyID);
            if (copy == copies.end()) return;
            // A finished copy is the target's own now: what its users changed
            // or removed stays as they left it.
            if (!lacksKey(copy->second, "migrated_at")) return;
            finish(t, copyID, copy->second);
          },
  };
  auto stats = copyRecords(run, {"tasks", "tasks", "task", "Migrating {} task(s)..."}, ops, run.ids.tasks);
  if (!stats || run.dryRun) return stats;
  stats->errors.insert(stats->errors.end(), fillErrors.begin(), fillErrors.end());
  addNotesAndLinks(run, pending, *stats);
  return stats;
}

namespace {

// A copy of a kind whose marker and time of copy go on in one request after
// the create (boards, saved queries): with the creation on record until the
// copy carries them, and a copy an earlier run left unmarked completed
// instead of made again. A marker that could not be set fails the record.
template <typename Record, typename Request, typename Create, typename Mark>
util::Result<std::string> createThenMark(const migrationRun& run, std::string_view kind, const Record& record,
                                         const Request& req, leftBehindCopies<Record>& leftBehind, Create create,
                                         Mark mark) {
  createJournal* journal = run.journal;
  auto marked = [&](const std::string& copyID) -> util::Result<std::string> {
    if (auto done = mark(copyID); !done) {
      return util::wrap(fmt::format("created as {} but its marker could not be set", util::shortID(copyID)),
                        done.error());
    }
    // A record that could not be taken off is settled by the next run, which
    // finds the copy by its marker.
    if (journal != nullptr) (void)journal->settle(kind, record.id);
    return copyID;
  };
  if (journal != nullptr) {
    if (auto recorded = journal->pending(kind, record.id)) {
      if (auto copy = leftBehind.find(*recorded, run.io)) return marked(copy->id);
    }
    auto sent = api::wire::toText(req);
    if (!sent) return std::unexpected(sent.error());
    if (auto recorded = journal->begin(kind, record.id, *sent); !recorded) {
      return util::wrap("could not record the creation", recorded.error());
    }
  }
  util::Result<std::string> created = create(req);
  if (!created) {
    // The record stays while the creation may have happened. One that could
    // not be taken off after a refusal only costs the next run a look for a
    // copy it will not find.
    if (journal != nullptr && certainlyRefused(created.error())) (void)journal->settle(kind, record.id);
    return std::unexpected(created.error());
  }
  // The copy's ID only narrows the next run's search.
  if (journal != nullptr) (void)journal->created(kind, record.id, *created);
  return marked(*created);
}

}  // namespace

util::Result<migrationStats> migrateBoards(const migrationRun& run) {
  leftBehindCopies<api::BoardWithMeta> leftBehind;
  auto createOf = [](const api::BoardWithMeta& b) {
    return api::CreateBoardRequest{.name = b.name, .board_type = b.board_type, .columns = b.columns};
  };
  leftBehind.sentOf = [&](const api::BoardWithMeta& copy) { return api::wire::toText(createOf(copy)); };
  leftBehind.createdAt = [](const api::BoardWithMeta& copy) {
    auto made = api::Time::Parse(copy.created_at);
    return made ? *made : api::Time();
  };
  kindOps<api::BoardWithMeta> ops{
      // Boards shared with the user belong to someone else: only owned ones
      // are copied or count as copies.
      .list = [](const api::Client& c) -> util::Result<std::vector<api::BoardWithMeta>> {
        auto boards = c.ListBoards();
        if (!boards) return std::unexpected(boards.error());
        return std::move(boards->owned_boards);
      },
      .label = [](const api::BoardWithMeta& b) { return b.name; },
      .create = [&](const api::BoardWithMeta& b) -> util::Result<std::string> {
        return createThenMark(
            run, "boards", b, createOf(b), leftBehind,
            [&](const api::CreateBoardRequest& req) { return createdID(run.target.CreateBoard(req)); },
            [&](const std::string& copyID) -> util::Status {
              auto updated = run.target.UpdateBoard(copyID, {.metadata = migrationMeta(b.id)});
              if (!updated) return std::unexpected(updated.error());
              return {};
            });
      },
      .unmarkedOnTarget = [&](const api::BoardWithMeta& copy) { leftBehind.add(copy); },
  };
  return copyRecords(run, {"boards", "boards", "board", "Migrating {} board(s)..."}, ops, run.ids.boards);
}

util::Result<migrationStats> migrateSavedQueries(const migrationRun& run) {
  leftBehindCopies<api::SavedQuery> leftBehind;
  auto createOf = [](const api::SavedQuery& q) {
    return api::CreateSavedQueryRequest{.name = q.name, .query_string = q.query_string};
  };
  leftBehind.sentOf = [&](const api::SavedQuery& copy) { return api::wire::toText(createOf(copy)); };
  leftBehind.createdAt = [](const api::SavedQuery& copy) { return copy.created_at; };
  kindOps<api::SavedQuery> ops{
      .list = [](const api::Client& c) { return c.ListSavedQueries(); },
      .label = [](const api::SavedQuery& q) { return q.name; },
      .create = [&](const api::SavedQuery& q) -> util::Result<std::string> {
        return createThenMark(
            run, "saved-queries", q, createOf(q), leftBehind,
            [&](const api::CreateSavedQueryRequest& req) { return createdID(run.target.CreateSavedQuery(req)); },
            [&](const std::string& copyID) -> util::Status {
              auto updated = run.target.UpdateSavedQuery(copyID, {.metadata = migrationMeta(q.id)});
              if (!updated) return std::unexpected(updated.error());
              return {};
            });
      },
      .unmarkedOnTarget = [&](const api::SavedQuery& copy) { leftBehind.add(copy); },
  };
  return copyRecords(run,
                     {"saved-queries", "saved queries", "saved query", "Migrating {} saved query(ies)...", false},
                     ops, run.ids.savedQueries);
}

}  // namespace migrate
