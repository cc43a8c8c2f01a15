// The one pattern every kind but resources follows: list the source, learn
// from the target's `source_id` markers which records already have a copy,
// then skip, preview or create each source record in list order. Kinds differ
// only in their texts and in how a copy is made, which they pass in.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "migrate/migrate.h"
#include "migrate/migrate_journal.h"
#include "text/utf8.h"
#include "util/short_forms.h"
#include "util/quote.h"

namespace migrate {

// The words a kind prints.
struct kindText {
  std::string_view kind;      // the kind name: "saved-queries"
  std::string_view plural;    // in the fetch error and the warning: "saved queries"
  std::string_view singular;  // in the record lines and error entries: "saved query"
  std::string_view header;    // "Migrating {} saved query(ies)..."
  // Saved queries are shown by name alone; the others also by short source ID.
  bool showSourceID = true;
};

template <typename Record>
struct kindOps {
  std::function<util::Result<std::vector<Record>>(const api::Client&)> list;
  std::function<std::string(const Record&)> label;
  // The label of an error entry, when it differs from the label.
  std::function<std::string(const Record&)> errorLabel;
  // Extra lines of a dry run, after the record's line.
  std::function<std::string(const Record&)> dryRunExtra;
  // Sends the copy and its follow-up requests; the new record's ID.
  std::function<util::Result<std::string>(const Record&)> create;
  // Each record of the target listing that carries a marker, as listed.
  std::function<void(const Record&)> seenOnTarget;
  // Each record of the target listing without a marker: where a copy an
  // earlier run made but could not mark is found.
  std::function<void(const Record&)> unmarkedOnTarget;
  // A record whose copy the target already holds (a run may have stopped
  // before the copy's follow-ups): adds what the copy still lacks.
  std::function<void(const Record&, const std::string& copyID)> complete;
};

// Whether a copy could have come from the create request `sent` (its JSON
// text): `rebuilt`, the same request made from the copy as listed, holds
// exactly what was sent. Within a sent object the service may keep more
// (metadata keys it adds, say), and of the request's own fields only those in
// `derived`, which the service fills in when a create leaves them out.
bool sentMatches(std::string_view sent, const util::Result<std::string>& rebuilt,
                 const std::vector<std::string>& derived);

// Whether a failed request certainly did not reach the service: it answered
// with a refusal. Without an answer, or with a server error, it may have.
bool certainlyRefused(const util::Error& error);

// The copies on the target that carry no marker, searched for the one a
// creation on record left: by its ID when the create's reply named it, else
// the newest whose create request matches what was sent, made no earlier
// than the record (on the target's clock) and not already taken by this run.
// A copy named by ID is taken only when it holds what was sent: an ID alone
// may name someone else's record, which must never be made a copy.
template <typename Record>
class leftBehindCopies {
 public:
  std::function<util::Result<std::string>(const Record&)> sentOf;
  std::function<api::Time(const Record&)> createdAt;
  // The request's fields the service fills in when a create leaves them out.
  std::vector<std::string> derived;

  void add(const Record& copy) { unmarked_.push_back(copy); }

  // A record named by ID that holds something else is said on `io.err`;
  // the caller then copies the record anew, which replaces the record.
  std::optional<Record> find(const createJournal::entry& recorded, const migrationIO& io) {
    auto since = recorded.since.empty() ? util::Result<api::Time>(api::Time()) : api::Time::Parse(recorded.since);
    const Record* found = nullptr;
    for (const Record& copy : unmarked_) {
      if (taken_.contains(copy.id)) continue;
      if (!recorded.copyID.empty()) {
        if (copy.id != recorded.copyID) continue;
        if (!sentMatches(recorded.sent, sentOf(copy), derived)) {
          io.err << fmt::format(
              "  warning: {} {}: the record {} that an interrupted run created does not hold what it sent; "
              "copying anew\n",
              recorded.kind, util::shortID(recorded.sourceID), io.shownOnErr(util::shortID(copy.id)));
          return std::nullopt;
        }
        found = &copy;
        break;
      }
      const api::Time made = createdAt(copy);
      // A service that does not say when a record was made leaves what was
      // sent as the only clue.
      if (since && since->isSet() && made.isSet() && compareInstants(made, *since) < 0) continue;
      if (!sentMatches(recorded.sent, sentOf(copy), derived)) continue;
      if (found == nullptr || compareInstants(made, createdAt(*found)) >= 0) found = &copy;
    }
    if (found == nullptr) return std::nullopt;
    taken_.insert(found->id);
    return *found;
  }

 private:
  std::vector<Record> unmarked_;
  std::set<std::string> taken_;
};

// The ID of the record a create request returned.
template <typename Record>
util::Result<std::string> createdID(const util::Result<Record>& created) {
  if (!created) return std::unexpected(created.error());
  return created->id;
}

// Lists both services, the first steps of every kind's copy: the source records, with
// stats.fetched set and `map` prefilled from the target's markers.
template <typename Record>
util::Result<std::vector<Record>> listForCopy(const migrationRun& run, const kindText& text,
                                              const kindOps<Record>& ops, idMapping& map,
                                              migrationStats& stats) {
  auto records = ops.list(run.source);
  if (!records) return util::wrap(fmt::format("fetching {}", text.plural), records.error());
  stats.fetched = static_cast<std::int64_t>(records->size());
  // Without the target's list no record can be told apart from one an
  // earlier run copied: creating them all would copy those twice.
  auto existing = ops.list(run.target);
  if (!existing) return util::wrap(fmt::format("checking target {}", text.plural), existing.error());
  for (const Record& copy : *existing) {
    std::string sourceID = sourceIDFromMetadata(copy.metadata);
    if (sourceID.empty()) {
      if (ops.unmarkedOnTarget) ops.unmarkedOnTarget(copy);
      continue;
    }
    map[sourceID] = copy.id;
    if (ops.seenOnTarget) ops.seenOnTarget(copy);
  }
  run.io.out << fmt::format(fmt::runtime(text.header), stats.fetched) << '\n';
  return records;
}

template <typename Record>
util::Result<migrationStats> copyRecords(const migrationRun& run, const kindText& text,
                                         const kindOps<Record>& ops, idMapping& map) {
  migrationStats stats{.entity = std::string(text.kind)};
  auto records = listForCopy(run, text, ops, map, stats);
  if (!records) return std::unexpected(records.error());

  std::ostream& out = run.io.out;
  for (const Record& record : *records) {
    std::string label = run.io.shown(ops.label(record));
    std::string source = text.showSourceID ? fmt::format(" ({})", util::shortID(record.id)) : std::string();
    if (map.contains(record.id)) {
      ++stats.skipped;
      out << fmt::format("  skipped (already migrated): {}{}\n", label, source);
      if (run.dryRun) continue;
      // The copy carries its marker: a record of its creation that a stopped
      // run left is done with. One that cannot be taken off now is met
      // again, and taken off, by the next run.
      if (run.journal != nullptr) (void)run.journal->settle(text.kind, record.id);
      if (ops.complete) ops.complete(record, map.find(record.id)->second);
      continue;
    }
    if (run.dryRun) {
      out << fmt::format("  [dry-run] would create {}: {}{}\n", text.singular, label, source);
      if (ops.dryRunExtra) out << ops.dryRunExtra(record);
      ++stats.created;
      continue;
    }
    auto created = ops.create(record);
    if (!created) {
      ++stats.failed;
      std::string name = ops.errorLabel ? ops.errorLabel(record) : ops.label(record);
      stats.errors.push_back(fmt::format("{} {}{}: {}", text.singular, util::quote(name), source,
                                         created.error().message));
      continue;
    }
    map[record.id] = *created;
    ++stats.created;
    if (text.showSourceID) {
      out << fmt::format("  created {}: {} ({} -> {})\n", text.singular, label, util::shortID(record.id),
                         util::shortID(*created));
    } else {
      out << fmt::format("  created {}: {} ({})\n", text.singular, label, util::shortID(*created));
    }
  }
  return stats;
}

}  // namespace migrate
