// Tasks, boards and saved queries. Their create requests carry no metadata, so
// the migration markers follow in further requests whose outcome is ignored.
// Task notes and links wait for a second pass: a link can only point at a
// copy once every task has one.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/migrate.h"
#include "cmd/migrate_kind.h"

namespace cmd {
namespace {

// A created task whose notes and links are added once all tasks exist.
struct taskWithLinks {
  std::string oldID;
  std::string newID;
  std::vector<std::string> linkedToIDs;
  std::vector<api::Note> notes;
};

// Kickoff and deadline, the task's own metadata, then the markers; failures
// are ignored, as the copy itself exists.
void followUpTask(const api::Client& target, const api::Task& task, const std::string& newID) {
  if (task.kickoff.isSet() || task.deadline.isSet()) {
    api::UpdateTaskRequest update;
    if (task.kickoff.isSet()) update.kickoff = wholeSeconds(task.kickoff);
    if (task.deadline.isSet()) update.deadline = wholeSeconds(task.deadline);
    (void)target.UpdateTask(newID, update);
  }
  if (task.metadata.isObject()) {
    for (const auto& [key, value] : task.metadata.raw().items()) {
      (void)target.PatchTaskMetadata(newID, key, api::JsonValue(value));
    }
  }
  api::JsonValue markers = migrationMeta(task.id);
  for (const char* key : {"source_id", "migrated_at"}) {
    (void)target.PatchTaskMetadata(newID, key, api::JsonValue(markers.raw()[key]));
  }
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
            fmt::format("note on task {}: {}", migrationShortID(task.oldID), added.error().message));
      }
    }
    if (task.linkedToIDs.empty()) continue;
    std::vector<std::string> linked;
    linked.reserve(task.linkedToIDs.size());
    for (const std::string& id : task.linkedToIDs) linked.push_back(remapID(run.ids.tasks, id));
    auto added = run.target.AddLinkedItems(task.newID, linked);
    if (added) {
      linksAdded += static_cast<std::int64_t>(linked.size());
    } else {
      stats.errors.push_back(fmt::format("links on task {}: {}", migrationShortID(task.oldID), added.error().message));
    }
  }
  if (notesAdded > 0) run.io.out << fmt::format("  added {} note(s)\n", notesAdded);
  if (linksAdded > 0) run.io.out << fmt::format("  added {} link(s)\n", linksAdded);
}

}  // namespace

util::Result<migrationStats> migrateTasks(const migrationRun& run) {
  std::vector<taskWithLinks> pending;
  kindOps<api::Task> ops{
      .list = [](const api::Client& c) { return c.ListTasks(); },
      .label = [](const api::Task& t) { return truncate(t.title, 50); },
      .errorLabel = [](const api::Task& t) { return truncate(t.title, 40); },
      .dryRunExtra =
          [](const api::Task& t) {
            std::string extra;
            if (!t.notes.empty()) extra += fmt::format("    + {} note(s)\n", t.notes.size());
            if (!t.linkedToIds.empty()) extra += fmt::format("    + {} link(s)\n", t.linkedToIds.size());
            return extra;
          },
      .create = [&](const api::Task& t) -> util::Result<std::string> {
        // The folder path, the parent and everything the service derives
        // stay behind; notes and links come in the second pass.
        api::CreateTaskRequest req{.title = t.title, .description = t.description, .status = t.status, .tags = t.tags};
        auto created = run.target.CreateTask(req);
        if (!created) return std::unexpected(created.error());
        followUpTask(run.target, t, created->id);
        if (!t.notes.empty() || !t.linkedToIds.empty()) pending.push_back({t.id, created->id, t.linkedToIds, t.notes});
        return created->id;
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

}  // namespace cmd
