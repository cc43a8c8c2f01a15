// Tasks, boards and saved queries. Their create requests carry no metadata, so
// the migration markers follow in further requests whose outcome is ignored.
// Task notes and links wait for a second pass: a link can only point at a
// copy once every task has one.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/short_forms.h"
#include "text/utf8.h"
#include "migrate/migrate.h"
#include "migrate/migrate_journal.h"
#include "migrate/migrate_kind.h"

namespace migrate {
namespace {

// A created task whose notes and links are added once all tasks exist.
struct taskWithLinks {
  std::string oldID;
  std::string newID;
  std::vector<std::string> linkedToIDs;
  std::vector<api::Note> notes;
  // The links the copy already has (a copy completed by a later run).
  std::vector<std::string> copyLinks;
};

// The marker first, so that a run stopped at any later point leaves a copy
// the next run finds and completes instead of copying the task again; then
// kickoff and deadline, the task's own metadata and the time of the copy,
// each only where `copy` (the target's record, empty for a new copy) lacks
// it. Failures are ignored, as the copy itself exists; whether the copy now
// carries its marker is returned.
bool followUpTask(const api::Client& target, const api::Task& task, const std::string& newID, const api::Task& copy) {
  api::JsonValue markers = migrationMeta(task.id);
  const nlohmann::ordered_json& has = copy.metadata.raw();
  auto lacks = [&](const std::string& key) { return !has.is_object() || !has.contains(key); };
  bool marked = !lacks("source_id");
  if (!marked) marked = target.PatchTaskMetadata(newID, "source_id", api::JsonValue(markers.raw()["source_id"])).has_value();
  const bool kickoff = task.kickoff.isSet() && !copy.kickoff.isSet();
  const bool deadline = task.deadline.isSet() && !copy.deadline.isSet();
  if (kickoff || deadline) {
    api::UpdateTaskRequest update;
    if (kickoff) update.kickoff = wholeSeconds(task.kickoff);
    if (deadline) update.deadline = wholeSeconds(task.deadline);
    (void)target.UpdateTask(newID, update);
  }
  if (task.metadata.isObject()) {
    for (const auto& [key, value] : task.metadata.raw().items()) {
      if (key == "source_id" || key == "migrated_at" || !lacks(key)) continue;
      (void)target.PatchTaskMetadata(newID, key, api::JsonValue(value));
    }
  }
  if (lacks("migrated_at")) {
    (void)target.PatchTaskMetadata(newID, "migrated_at", api::JsonValue(markers.raw()["migrated_at"]));
  }
  return marked;
}

// Whether a failed request certainly did not reach the service: it answered
// with a refusal. Without an answer, or with a server error, it may have.
bool certainlyRefused(const util::Error& error) {
  return error.httpStatus && *error.httpStatus >= 400 && *error.httpStatus < 500;
}

// The copy a creation put on record left on the target, if it did: the
// newest task with the title, without a marker, created no earlier than the
// record and not already taken for another source task.
util::Result<std::optional<api::Task>> findLeftBehind(const api::Client& target, const createJournal::entry& pending,
                                                      const idMapping& taken) {
  auto tasks = target.ListTasks();
  if (!tasks) return std::unexpected(tasks.error());
  auto since = api::Time::Parse(pending.since);
  std::optional<api::Task> found;
  for (api::Task& task : *tasks) {
    if (task.title != pending.title || !sourceIDFromMetadata(task.metadata).empty()) continue;
    if (std::ranges::any_of(taken, [&](const auto& entry) { return entry.second == task.id; })) continue;
    // A service that does not say when a task was made leaves the title as
    // the only clue.
    if (since && task.created_at.isSet() && compareInstants(task.created_at, *since) < 0) continue;
    if (!found || compareInstants(task.created_at, found->created_at) >= 0) found = std::move(task);
  }
  return found;
}

// The notes and links of `task` that its copy does not have yet: notes by
// content (as many of each as the source has), links by the copy's ID of the
// linked task, resolved in the second pass.
taskWithLinks missingFrom(const api::Task& task, const std::string& newID, const api::Task& copy) {
  taskWithLinks missing{task.id, newID, {}, {}};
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

// The second pass: notes, then links rewritten to the copies.
void addNotesAndLinks(const migrationRun& run, const std::vector<taskWithLinks>& pending, migrationStats& stats) {
  std::int64_t notesAdded = 0;
  std::int64_t linksAdded = 0;
  for (const taskWithLinks& task : pending) {
    for (const api::Note& note : task.notes) {
      auto added = run.target.AddNote(task.newID, note.content);
      if (added) {
        ++notesAdded;
      } else {
        stats.errors.push_back(
            fmt::format("note on task {}: {}", util::shortID(task.oldID), added.error().message));
      }
    }
    if (task.linkedToIDs.empty()) continue;
    std::vector<std::string> linked;
    linked.reserve(task.linkedToIDs.size());
    for (const std::string& id : task.linkedToIDs) {
      std::string copyID = remapID(run.ids.tasks, id);
      if (std::ranges::find(task.copyLinks, copyID) == task.copyLinks.end()) linked.push_back(std::move(copyID));
    }
    if (linked.empty()) continue;
    auto added = run.target.AddLinkedItems(task.newID, linked);
    if (added) {
      linksAdded += static_cast<std::int64_t>(linked.size());
    } else {
      stats.errors.push_back(fmt::format("links on task {}: {}", util::shortID(task.oldID), added.error().message));
    }
  }
  if (notesAdded > 0) run.io.out << fmt::format("  added {} note(s)\n", notesAdded);
  if (linksAdded > 0) run.io.out << fmt::format("  added {} link(s)\n", linksAdded);
}

}  // namespace

util::Result<migrationStats> migrateTasks(const migrationRun& run) {
  std::vector<taskWithLinks> pending;
  // The target's copies by their ID, for completing them.
  std::map<std::string, api::Task> copies;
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
          if (auto recorded = journal->pending(t.id)) {
            auto left = findLeftBehind(run.target, *recorded, run.ids.tasks);
            if (!left) return util::wrap("could not check whether an earlier run created it", left.error());
            if (*left) {
              const api::Task& copy = **left;
              if (followUpTask(run.target, t, copy.id, copy)) (void)journal->settle(t.id);
              taskWithLinks missing = missingFrom(t, copy.id, copy);
              if (!missing.notes.empty() || !missing.linkedToIDs.empty()) pending.push_back(std::move(missing));
              return copy.id;
            }
          }
          if (auto recorded = journal->begin(t.id, t.title); !recorded) {
            return util::wrap("could not record the creation", recorded.error());
          }
        }
        // The folder path, the parent and everything the service derives
        // stay behind; notes and links come in the second pass.
        api::CreateTaskRequest req{.title = t.title, .description = t.description, .status = t.status, .tags = t.tags};
        auto created = run.target.CreateTask(req);
        if (!created) {
          // The record stays while the creation may have happened; a failed
          // write of the journal only leaves a record that the next run
          // finds nothing for.
          if (journal != nullptr && certainlyRefused(created.error())) (void)journal->settle(t.id);
          return std::unexpected(created.error());
        }
        // Once the marker is on the copy, the next run finds it by that; a
        // failed write of the journal only costs that run a look for it.
        if (followUpTask(run.target, t, created->id, api::Task{}) && journal != nullptr) (void)journal->settle(t.id);
        if (!t.notes.empty() || !t.linkedToIds.empty()) pending.push_back({t.id, created->id, t.linkedToIds, t.notes, {}});
        return created->id;
      },
      .seenOnTarget = [&](const api::Task& copy) { copies[copy.id] = copy; },
      .complete =
          [&](const api::Task& t, const std::string& copyID) {
            auto copy = copies.find(copyID);
            if (copy == copies.end()) return;
            // The copy carries its marker: a record of its creation that a
            // stopped run left is done with.
            if (run.journal != nullptr) (void)run.journal->settle(t.id);
            followUpTask(run.target, t, copyID, copy->second);
            taskWithLinks missing = missingFrom(t, copyID, copy->second);
            if (!missing.notes.empty() || !missing.linkedToIDs.empty()) pending.push_back(std::move(missing));
          },
  };
  auto stats = copyRecords(run, {"tasks", "tasks", "task", "Migrating {} task(s)..."}, ops, run.ids.tasks);
  if (!stats || run.dryRun) return stats;
  addNotesAndLinks(run, pending, *stats);
  return stats;
}

util::Result<migrationStats> migrateBoards(const migrationRun& run) {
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
        auto created = run.target.CreateBoard({.name = b.name, .board_type = b.board_type, .columns = b.columns});
        if (!created) return std::unexpected(created.error());
        (void)run.target.UpdateBoard(created->id, {.metadata = migrationMeta(b.id)});
        return created->id;
      },
  };
  return copyRecords(run, {"boards", "boards", "board", "Migrating {} board(s)..."}, ops, run.ids.boards);
}

util::Result<migrationStats> migrateSavedQueries(const migrationRun& run) {
  kindOps<api::SavedQuery> ops{
      .list = [](const api::Client& c) { return c.ListSavedQueries(); },
      .label = [](const api::SavedQuery& q) { return q.name; },
      .create = [&](const api::SavedQuery& q) -> util::Result<std::string> {
        auto created = run.target.CreateSavedQuery({.name = q.name, .query_string = q.query_string});
        if (!created) return std::unexpected(created.error());
        (void)run.target.UpdateSavedQuery(created->id, {.metadata = migrationMeta(q.id)});
        return created->id;
      },
  };
  return copyRecords(run,
                     {"saved-queries", "saved queries", "saved query", "Migrating {} saved query(ies)...", false},
                     ops, run.ids.savedQueries);
}

}  // namespace migrate
