/*
 * Shared helpers of the migrate driver: per-kind summary lines, parsing the user's kind list into
 * the fixed run order, ID remapping, the source_id marker and time formatting, and the checks that
 * decide whether an existing target record matches what a create sent. sentMatches parses both
 * bodies and walks them through holdsAll. certainlyRefused reads only the HTTP status. The
 * migrationIO methods filter service text for each stream.
 */
#include "migrate/migrate.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "api/wire.h"
#include "migrate/migrate_kind.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"
#include "util/quote.h"

namespace migrate {

std::string migrationStats::summary() const {
  // {:<15} pads the kind name to 15 columns so the counts line up across kinds.
  std::string line = fmt::format("  {:<15} fetched={} created={}", entity, fetched, created);
  if (failed > 0) line += fmt::format(" failed={}", failed);
  if (skipped > 0) line += fmt::format(" skipped={}", skipped);
  return line;
}

idMap newIDMap() { return idMap{}; }

const std::vector<std::string>& allEntities() {
  static const std::vector<std::string> names = {"accounts", "budgets", "expenses",      "incomes",
                                                 "tasks",    "boards",  "saved-queries", "resources"};
  return names;
}

// Pieces are trimmed, empty ones are skipped and duplicates collapse. The result follows
// allEntities order, so " tasks,,accounts,tasks" yields accounts, then tasks.
util::Result<std::vector<std::string>> parseEntities(std::string_view list) {
  const auto& all = allEntities();
  std::vector<bool> chosen(all.size(), false);
  bool any = false;
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view piece = text::TrimSpace(list.substr(0, comma));
    if (!piece.empty()) {
      auto it = std::find(all.begin(), all.end(), piece);
      if (it == all.end()) {
        return util::fail(fmt::format("unknown entity type {}; valid types: {}", util::quote(piece), fmt::join(all, ", ")));
      }
      chosen[static_cast<std::size_t>(it - all.begin())] = true;
      any = true;
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // A list holding only commas or spaces fails here.
  if (!any) return util::fail("no valid entity types specified");
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (chosen[i]) kinds.push_back(all[i]);
  }
  return kinds;
}

std::string remapID(const idMapping& map, std::string_view id) {
  auto it = map.find(id);
  return it == map.end() ? std::string(id) : it->second;
}

std::string wholeSeconds(const api::Time& time) {
  if (time.dateOnly()) return time.Format();
  // Rebuilds the time from its UTC seconds and reapplies the carried offset, so the text keeps the
  // source's offset rather than turning into UTC.
  return api::Time::FromUTC(time.utcSeconds()).withOffset(time.offsetSeconds()).Format();
}

api::JsonValue migrationMeta(std::string_view sourceID) {
  // Floored so migrated_at carries whole seconds.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  api::JsonValue meta = api::JsonValue::object();
  meta.raw()["source_id"] = std::string(sourceID);
  meta.raw()["migrated_at"] = api::Time::FromUTC(now).Format();
  return meta;
}

std::string sourceIDFromMetadata(const api::JsonValue& metadata) {
  if (!metadata.isObject()) return "";
  auto it = metadata.raw().find("source_id");
  if (it == metadata.raw().end() || !it->is_string()) return "";
  return it->get<std::string>();
}

namespace {

// Non-objects, arrays included, must be equal outright. For objects, the copy must hold every sent
// key and may have extra ones: sent {"a":{"b":1}} matches copy {"a":{"b":1,"c":2}}.
bool holdsAll(const api::wire::Json& copy, const api::wire::Json& sent) {
  if (!sent.is_object()) return copy == sent;
  if (!copy.is_object()) return false;
  for (const auto& [key, value] : sent.items()) {
    auto it = copy.find(key);
    if (it == copy.end() || !holdsAll(*it, value)) return false;
  }
  return true;
}

}  // namespace

bool sentMatches(std::string_view sent, const util::Result<std::string>& rebuilt,
                 const std::vector<std::string>& derived) {
  // A failed rebuild never counts as a match.
  if (!rebuilt) return false;
  auto sentJson = api::wire::parse(sent);
  auto copyJson = api::wire::parse(*rebuilt);
  if (!sentJson || !copyJson || !sentJson->is_object() || !copyJson->is_object()) return false;
  // A field the copy has that the create did not send came from elsewhere
  // (a description someone else wrote), unless the service fills it in.
  for (const auto& [key, value] : copyJson->items()) {
    if (!sentJson->contains(key) && std::ranges::find(derived, key) == derived.end()) return false;
  }
  // Extra keys are refused only at the top level; nested extras pass through holdsAll.
  return holdsAll(*copyJson, *sentJson);
}

bool certainlyRefused(const util::Error& error) {
  // Only a 4xx status counts; an error without a status, or a 5xx, returns false.
  return error.httpStatus && *error.httpStatus >= 400 && *error.httpStatus < 500;
}

// Each stream is filtered by its own terminal flag.
std::string migrationIO::shown(std::string_view s) const { return text::DisplayText(s, outIsTerminal); }
std::string migrationIO::shownOnErr(std::string_view s) const { return text::DisplayText(s, errIsTerminal); }

}  // namespace migrate
