// The server-to-server copy behind `qv migrate`: the driver's records and the
// eight per-kind copy operations. Each kind lists its records on both
// services, skips what the target already holds a copy of (found through the
// `source_id` marker every copy carries), and creates the rest, rewriting
// references to earlier kinds through the run's ID map.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "api/json_value.h"
#include "util/result.h"

namespace migrate {

// The result of one kind.
struct migrationStats {
  std::string entity;
  std::int64_t fetched = 0;
  std::int64_t created = 0;
  std::int64_t failed = 0;
  std::int64_t skipped = 0;
  std::vector<std::string> errors;

  // "  <kind>          fetched=N created=N" with " failed=N" and
  // " skipped=N" appended when they are above zero.
  std::string summary() const;
};

// Source ID to target ID, one map per kind.
using idMapping = std::map<std::string, std::string, std::less<>>;

struct idMap {
  idMapping accounts;
  idMapping budgets;
  idMapping expenses;
  idMapping incomes;
  idMapping tasks;
  idMapping boards;
  idMapping savedQueries;
  idMapping resources;
};

idMap newIDMap();

// The eight kind names in the order they always run.
const std::vector<std::string>& allEntities();

// The kinds named in a comma-separated list, in run order.
util::Result<std::vector<std::string>> parseEntities(std::string_view text);

// The mapped ID when the map knows `id`, else `id` unchanged.
std::string remapID(const idMapping& map, std::string_view id);

// {"source_id": <id>, "migrated_at": <now, UTC, whole seconds>}.
api::JsonValue migrationMeta(std::string_view sourceID);

// RFC 3339 with whole seconds, in the offset the time carries; a date alone
// as the date, the form the source gave it in.
std::string wholeSeconds(const api::Time& time);

// The "source_id" entry of a metadata object when it is a string, else "".
std::string sourceIDFromMetadata(const api::JsonValue& metadata);

// Where a copy operation writes: progress on `out`, warnings on `err`. Text
// from either service is filtered when `outIsTerminal` (or `errIsTerminal`).
struct migrationIO {
  std::ostream& out;
  std::ostream& err;
  bool outIsTerminal = false;
  bool errIsTerminal = false;

  std::string shown(std::string_view text) const;
  std::string shownOnErr(std::string_view text) const;
};

class createJournal;

// The most bytes one resource's copy may hold. A listing's size may be
// short of what a resource holds, so the download is not cut there; this
// only stops a store that never stops sending, far above any file a
// service stores in one piece.
inline constexpr std::int64_t kMaxResourceBytes = std::int64_t{64} << 30;

// What every per-kind operation is given.
struct migrationRun {
  const api::Client& source;
  const api::Client& target;
  idMap& ids;
  bool dryRun = false;
  const migrationIO& io;
  // Where creations whose marker follows later are put on record; none
  // leaves them unrecorded.
  createJournal* journal = nullptr;
  // The name the user gave the target, for the commands a message suggests.
  std::string targetContext;
  // The ceiling on one resource's copy; a test sets a small one.
  std::int64_t maxResourceBytes = kMaxResourceBytes;
};

util::Result<migrationStats> migrateAccounts(const migrationRun& run);
util::Result<migrationStats> migrateBudgets(const migrationRun& run);
util::Result<migrationStats> migrateExpenses(const migrationRun& run);
util::Result<migrationStats> migrateIncomes(const migrationRun& run);
util::Result<migrationStats> migrateTasks(const migrationRun& run);
util::Result<migrationStats> migrateBoards(const migrationRun& run);
util::Result<migrationStats> migrateSavedQueries(const migrationRun& run);
util::Result<migrationStats> migrateResources(const migrationRun& run);

}  // namespace migrate
