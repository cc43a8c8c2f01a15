// `qv migrate`: copies one user's data from the server of one context to the
// server of another. The target gives every copy a new ID, so the run keeps a
// map from source to target IDs per kind and rewrites references through it;
// every copy carries its source ID under `source_id`, which lets a rerun skip
// what an earlier run already copied.


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <map>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "sys/home.h"
#include "sys/sha256.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "config/config.h"
#include "fileio/errors.h"
#include "fileio/lock_file.h"
#include "fileio/read_file.h"
#include "migrate/migrate.h"
#include "migrate/migrate_journal.h"
#include "yaml/reader.h"
#include "util/quote.h"

namespace cmd {

using migrate::migrationStats;

// The user-map file: source user ID to target user ID.
struct userMap {
  std::map<std::string, std::string> users;
};

util::Result<userMap> loadUserMap(const std::string& path);

namespace {

// Far above what the YAML reader accepts, so that it names the size limit;
// this bound only keeps a FIFO or a huge file from being read at all.
constexpr std::size_t kUserMapReadLimit = 64u << 20;

util::Result<std::string> readWholeFile(const std::string& path) {
  auto data = fileio::ReadRegularFile(path, kUserMapReadLimit);
  if (data) return std::move(*data);
  if (data.error().err != 0) return std::unexpected(fileio::SysError("open", path, data.error().err));
  return util::fail(fmt::format("read {}: {}", path, data.error().reason));
}

}  // namespace

util::Result<userMap> loadUserMap(const std::string& path) {
  auto text = readWholeFile(path);
  if (!text) return util::wrap("reading file", text.error());
  userMap map;
  // A map of user IDs: a few hundred lines at most.
  const yaml::Limits limits{.name = "the user map",
                            .maxBytes = 16u << 20,
                            .maxDepth = 64,
                            .maxNodes = 1'000'000,
                            .maxScalarBytes = 16u << 20,
                            .aliases = true};
  auto root = yaml::ReadOne(*text, limits);
  if (!root) return util::fail(fmt::format("parsing YAML: {}", root.error().message));
  if (root->isNull()) return map;
  if (!root->isMap()) return util::fail("parsing YAML: the document is not a mapping");
  const yaml::Value* users = root->find("users");
  if (users == nullptr || users->isNull()) return map;
  if (!users->isMap()) return util::fail("parsing YAML: users is not a mapping");
  for (const auto& [source, target] : users->entries) {
    if (!target.isScalar() || target.isNull()) return util::fail("parsing YAML: users maps each source user ID to one target user ID");
    map.users[source] = target.text;
  }
  return map;
}

namespace {

// The named context and its credential, or the command's error for the role
// ("source", "target") the context plays.
util::Result<std::pair<config::Context, std::string>> migrationContext(const config::Config& cfg,
                                                                       const std::string& name,
                                                                       std::string_view role) {
  const config::Context* context = cfg.GetContext(name);
  if (context == nullptr) {
    return util::fail(fmt::format("{} context {} not found; run 'qv config get-contexts' to list available contexts",
                                  role, util::quote(name)));
  }
  std::string credential = context->credential();
  if (credential.empty()) {
    return util::fail(fmt::format("{} context {} has no authentication token; run 'qv login --context {}' first",
                                  role, util::quote(name), name));
  }
  return std::pair{*context, credential};
}

// The lock the last release took for a target: FNV-1a of the identity it
// gave the server. Kept only to meet a run of that release still going.
std::string lastReleaseLockName(std::string_view identity) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : identity) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return fmt::format("migrate-{:016x}.lock", hash);
}

using kindOperation = util::Result<migrationStats> (*)(const migrate::migrationRun&);

kindOperation operationFor(const std::string& kind) {
  static const std::vector<std::pair<std::string, kindOperation>> table = {
      {"accounts", migrate::migrateAccounts}, {"budgets", migrate::migrateBudgets}, {"expenses", migrate::migrateExpenses},
      {"incomes", migrate::migrateIncomes},   {"tasks", migrate::migrateTasks},     {"boards", migrate::migrateBoards},
      {"saved-queries", migrate::migrateSavedQueries}, {"resources", migrate::migrateResources},
  };
  for (const auto& [name, operation] : table) {
    if (name == kind) return operation;
  }
  return nullptr;
}

// What a run was asked to do, with the two servers it connects.
struct migrationPlan {
  std::string from;
  std::string to;
  config::Context source;
  config::Context target;
  std::vector<std::string> kinds;
  bool dryRun = false;
  api::Client sourceClient;
  api::Client targetClient;
};

util::Result<migrationPlan> readOptions(cli::Command& command, const migrate::migrationIO& io) {
  migrationPlan plan;
  plan.from = command.getString("from");
  plan.to = command.getString("to");
  const std::string userMapPath = command.getString("user-map");
  const std::string entities = command.getString("entities");
  plan.dryRun = command.getBool("dry-run");

  const config::Selection& selection = selectionOf(command);
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config", cfg.error());
  auto source = migrationContext(*cfg, plan.from, "source");
  if (!source) return std::unexpected(source.error());
  auto target = migrationContext(*cfg, plan.to, "target");
  if (!target) return std::unexpected(target.error());

  if (!userMapPath.empty()) {
    auto users = loadUserMap(userMapPath);
    if (!users) return util::wrap("failed to load user map", users.error());
    io.out << fmt::format("Loaded user map with {} mapping(s)\n", users->users.size());
  }
  plan.kinds = migrate::allEntities();
  if (!entities.empty()) {
    auto parsed = migrate::parseEntities(entities);
    if (!parsed) return std::unexpected(parsed.error());
    plan.kinds = std::move(*parsed);
  }

  auto connect = [&](const std::pair<config::Context, std::string>& named) {
    config::Connection connection = config::ResolveConnection(named.first.api_url, named.second, selection);
    return api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError));
  };
  plan.sourceClient = connect(*source);
  plan.targetClient = connect(*target);
  // Environment overrides can send both contexts to one server with one
  // credential; copying a server onto itself would duplicate every record.
  if (plan.sourceClient.SameConnection(plan.targetClient)) {
    return util::fail(fmt::format(
        "source context {} and target context {} resolve to the same server ({}) and credential; nothing to migrate",
        util::quote(plan.from), util::quote(plan.to), plan.sourceClient.BaseURL()));
  }
  plan.source = std::move(source->first);
  plan.target = std::move(target->first);
  return plan;
}

// Two runs to one target would each copy what the other is copying: one at
// a time per server, whatever spelling of its address reaches it. A run of
// the last release may still be going, under the lock it named after what
// the target's name resolved to: those locks are taken too. A dry run
// writes nothing and needs no lock.
util::Result<std::vector<fileio::FileLock>> lockTarget(const std::string& configDir, const migrationPlan& plan) {
  std::vector<fileio::FileLock> locks;
  if (plan.dryRun) return locks;
  // The configuration may come from the environment alone; the lock and the
  // journal still live here, kept private.
  std::error_code ignored;
  if (std::filesystem::create_directories(configDir, ignored)) {
    std::filesystem::permissions(configDir, std::filesystem::perms::owner_all, ignored);
  }
  const std::string& url = plan.targetClient.BaseURL();
  auto key = sys::FileKey(api::ServerIdentity(url));
  if (!key) return util::wrap("failed to lock the target", key.error());
  std::vector<std::string> names{"migrate-" + *key + ".lock"};
  for (const std::string& former : api::FormerServerIdentities(url)) names.push_back(lastReleaseLockName(former));
  for (const std::string& name : names) {
    auto locked = fileio::FileLock::TryAcquire(configDir + "/" + name);
    if (!locked) return util::wrap("failed to lock the target", locked.error());
    if (!*locked && name == names.front()) {
      return util::fail(fmt::format("another migrate to {} is already running", url));
    }
    // The last release's key may name another server too (every server on
    // this machine, every name of one address): a run holding it may be
    // copying there, not here.
    if (!*locked) {
      return util::fail(fmt::format(
          "another migrate is already running, to {} or to another server that the last release's lock does not "
          "tell apart from it (another server on this machine, or another name at its address)",
          url));
    }
    locks.push_back(std::move(**locked));
  }
  return locks;
}

void printHeader(const migrate::migrationIO& io, const migrationPlan& plan) {
  io.out << "=== Migration ===\n"
         << fmt::format("Source:   {} ({})\n", io.shown(plan.from), io.shown(plan.source.api_url))
         << fmt::format("Target:   {} ({})\n", io.shown(plan.to), io.shown(plan.target.api_url));
  if (plan.dryRun) io.out << "Mode:     DRY RUN (no changes will be made)\n";
  io.out << fmt::format("Entities: {}\n\n", text::Join(plan.kinds, ", "));
}

migrate::createJournal openJournal(const std::string& configDir, const migrationPlan& plan,
                                   const migrate::migrationIO& io) {
  const std::string journalPath = configDir + "/migrate-journal.json";
  migrate::createJournal journal = migrate::createJournal::open(journalPath, plan.targetClient.BaseURL());
  if (const auto& damage = journal.damage()) {
    io.err << fmt::format("Warning: the migrate journal {} could not be read ({}); copies an interrupted run left "
                          "unmarked may be made again\n",
                          io.shownOnErr(journalPath), io.shownOnErr(*damage));
  }
  journal.onLockWait([&io, journalPath] {
    io.err << fmt::format("Waiting for the migrate journal {}, which another run is writing\n",
                          io.shownOnErr(journalPath));
  });
  // Records are dated on the target's clock, which may differ from this
  // machine's; a target that does not say its time leaves them undated.
  if (!plan.dryRun) {
    if (auto now = plan.targetClient.ServiceTime()) {
      journal.setTargetClock(*now);
    } else {
      io.err << fmt::format("Warning: the target's clock could not be read ({}); a copy an interrupted run "
                            "leaves is then recognised by its content alone\n",
                            io.shownOnErr(now.error().message));
    }
  }
  return journal;
}

struct kindResults {
  std::vector<migrationStats> stats;
  // A kind that could not even be listed copied nothing of what it holds:
  // the run goes on with the others but cannot end as a success.
  std::int64_t kindsFailed = 0;
};

kindResults migrateKinds(const migrate::migrationRun& run, const std::vector<std::string>& kinds) {
  kindResults results;
  for (const std::string& kind : kinds) {
    auto stats = operationFor(kind)(run);
    if (!stats) {
      run.io.err << fmt::format("Error migrating {}: {}\n", kind, run.io.shownOnErr(stats.error().message));
      ++results.kindsFailed;
      continue;
    }
    results.stats.push_back(std::move(*stats));
  }
  return results;
}

void printSummary(const migrate::migrationIO& io, const std::vector<migrationStats>& results) {
  io.out << "\n=== Summary ===\n";
  for (const migrationStats& stats : results) io.out << stats.summary() << '\n';
  bool anyErrors = std::any_of(results.begin(), results.end(), [](const auto& s) { return !s.errors.empty(); });
  if (anyErrors) {
    io.out << "\n=== Errors ===\n";
    for (const migrationStats& stats : results) {
      for (const std::string& entry : stats.errors) io.out << fmt::format("  [{}] {}\n", stats.entity, io.shown(entry));
    }
  }
}

// What the run failed to do, in words ("1 record failed to copy; 1
// follow-up step failed"); empty when it did everything. A follow-up that
// failed (a note, a tag, a time of copy) leaves a copy short of its
// original: the run did not do all it was asked, and the rerun completes it.
std::string failuresOf(const kindResults& results) {
  std::int64_t failed = 0;
  std::int64_t entries = 0;
  for (const migrationStats& stats : results.stats) {
    failed += stats.failed;
    entries += static_cast<std::int64_t>(stats.errors.size());
  }
  const std::int64_t followUps = std::max<std::int64_t>(entries - failed, 0);
  std::vector<std::string> failures;
  if (failed > 0) failures.push_back(fmt::format("{} record{} failed to copy", failed, failed == 1 ? "" : "s"));
  if (followUps > 0) {
    failures.push_back(fmt::format("{} follow-up step{} failed", followUps, followUps == 1 ? "" : "s"));
  }
  if (results.kindsFailed > 0) {
    failures.push_back(
        fmt::format("{} kind{} could not be migrated", results.kindsFailed, results.kindsFailed == 1 ? "" : "s"));
  }
  return text::Join(failures, "; ");
}

util::Status runMigrate(cli::Command& command, const cli::Args&) {
  const term::Output out = outputOf(command);
  const term::Output err = errorOutputOf(command);
  // Each line is out before the next request: a run cut short still shows
  // every record it copied.
  out.stream << std::unitbuf;
  const migrate::migrationIO io{out.stream, err.stream, out.terminal, err.terminal};

  auto plan = readOptions(command, io);
  if (!plan) return std::unexpected(plan.error());
  auto configDir = sys::ConfigDir();
  if (!configDir) return std::unexpected(configDir.error());
  auto targetLock = lockTarget(*configDir, *plan);
  if (!targetLock) return std::unexpected(targetLock.error());

  printHeader(io, *plan);
  migrate::createJournal journal = openJournal(*configDir, *plan, io);
  migrate::idMap ids = migrate::newIDMap();
  const migrate::migrationRun run{
      plan->sourceClient, plan->targetClient, ids, plan->dryRun, io, &journal, plan->to};
  const kindResults results = migrateKinds(run, plan->kinds);

  printSummary(io, results.stats);
  if (const std::string failures = failuresOf(results); !failures.empty()) return partialFailure(command, failures);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newMigrateCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "migrate";
  command->shortText = "Migrate data between two server contexts";
  command->longText = R"(Migrate data from one Quorvane server to another.
Fetches data from the source context and creates it in the target context.

Entity types: tasks, expenses, budgets, accounts, incomes, boards, saved-queries, resources

Migration order (respecting dependencies):
  1. Accounts (no dependencies)
  2. Budgets (no dependencies)
  3. Expenses (references budgets and accounts)
  4. Incomes (references accounts)
  5. Tasks with notes and links
  6. Kanban boards
  7. Saved queries
  8. Resources (references tasks via entity links)

Since IDs are generated by the target server, cross-references (e.g. expense→budget)
are automatically remapped using the ID mapping built during migration.

Migration is idempotent: each entity gets a source_id in its metadata on the target.
On re-run, entities with matching source_id are skipped automatically.

User map file format (YAML):
  users:
    "source-user-id-1": "target-user-id-1"
    "source-user-id-2": "target-user-id-2"

Examples:
  # Migrate all data between contexts
  qv migrate --from prod --to staging

  # Migrate with a user map file
  qv migrate --from old-server --to new-server --user-map users.yaml

  # Migrate only specific entity types
  qv migrate --from prod --to staging --entities tasks,expenses

  # Preview what would be migrated (dry run)
  qv migrate --from prod --to staging --dry-run

  # Migrate tasks and boards only, with dry run
  qv migrate --from prod --to staging --entities tasks,boards --dry-run)";
  command->addFlagsLater([](cli::Command& command) {
    command.flags().String("from", "", "", "Source context name (required)").markRequired();
    command.flags().String("to", "", "", "Target context name (required)").markRequired();
    command.flags().String("user-map", "", "", "Path to user mapping YAML file");
    command.flags().Bool("dry-run", "", false, "Show what would be migrated without making changes");
    command.flags().String("entities", "", "", "Comma-separated list of entity types to migrate (default: all)");
  });
  command->run = runMigrate;
  return command;
}

}  // namespace cmd
