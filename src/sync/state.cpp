#include "sync/state.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "fileio/atomic_write.h"
#include "sync/fs.h"
#include "sync/markdown.h"
#include "sync/metadata.h"

namespace qvsync {
namespace {

// Versions outside these bounds (before 2000, from 2200 on) are no service's
// time: such a value was written by hand or damaged.
constexpr Version kMinVersion = 946684800LL * 1000000000;
constexpr Version kMaxVersion = 7258118400LL * 1000000000;

bool isDigest(const std::string& text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool isFileName(const std::string& name) {
  return !name.empty() && name.size() <= 1024 && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name != "." && name != "..";
}

std::string text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> integer(const nlohmann::json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

std::optional<Version> version(const nlohmann::json& value) {
  auto v = integer(value);
  if (!v || *v < kMinVersion || *v > kMaxVersion) return std::nullopt;
  return v;
}

void readFiles(const nlohmann::json& files, SyncState& state) {
  if (!files.is_object()) return;
  for (const auto& [name, entry] : files.items()) {
    if (!isFileName(name) || !entry.is_array() || entry.size() != 3) continue;
    auto size = integer(entry[0]);
    auto mtime = integer(entry[1]);
    // -1: a file to read again whatever it holds (a change not yet carried).
    if (!size || *size < -1 || !mtime || !entry[2].is_string()) continue;
    std::string digest = entry[2].get<std::string>();
    if (!digest.empty() && !isDigest(digest)) continue;
    state.Files[name] = {*size, *mtime, std::move(digest)};
  }
}

void readTasks(const nlohmann::json& tasks, SyncState& state) {
  if (!tasks.is_object()) return;
  for (const auto& [id, entry] : tasks.items()) {
    if (!IsUUID(id) || !entry.is_array() || entry.size() != 3) continue;
    auto at = version(entry[0]);
    if (!at || !entry[1].is_string() || !entry[2].is_string()) continue;
    std::string digest = entry[1].get<std::string>();
    std::string file = entry[2].get<std::string>();
    if (!digest.empty() && !isDigest(digest)) continue;
    if (!file.empty() && !isFileName(file)) file.clear();
    state.Tasks[id] = {*at, std::move(digest), std::move(file)};
  }
}

void readCreating(const nlohmann::json& creating, SyncState& state) {
  if (!creating.is_array()) return;
  for (const auto& entry : creating) {
    if (!entry.is_object()) continue;
    PendingCreate pending;
    pending.Kind = text(entry, "kind");
    pending.File = text(entry, "file");
    pending.TaskID = text(entry, "task");
    if (!isFileName(pending.File)) continue;
    if (pending.Kind.empty()) {
      // Written by an older release: a task found by its exact title since
      // a time of this machine's clock.
      auto since = ParseMillis(text(entry, "since"));
      if (!since) continue;
      pending.Kind = "task";
      pending.LegacyTitle = text(entry, "title");
      pending.SinceMillis = *since;
      state.Creating.push_back(std::move(pending));
      continue;
    }
    if (pending.Kind != "task" && pending.Kind != "note") continue;
    if (pending.Kind == "note" && !IsUUID(pending.TaskID)) continue;
    auto sent = entry.find("sent");
    if (sent == entry.end() || !sent->is_array() || sent->size() != 4) continue;
    std::string* fields[] = {&pending.Title, &pending.Description, &pending.Status, &pending.Tags};
    bool valid = true;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(*sent)[i].is_string() || !isDigest((*sent)[i].get<std::string>())) valid = false;
      else *fields[i] = (*sent)[i].get<std::string>();
    }
    auto since = entry.find("since");
    auto millis = since != entry.end() ? integer(*since) : std::nullopt;
    if (!valid || !millis || *millis < kMinVersion / 1000000 || *millis > kMaxVersion / 1000000) continue;
    pending.SinceMillis = *millis;
    state.Creating.push_back(std::move(pending));
  }
}

}  // namespace

Version VersionOf(const api::Time& t) {
  if (!t) return 0;
  return static_cast<Version>(t.utcSeconds().time_since_epoch().count()) * 1000000000 + t.nanos();
}

std::string ContentDigest(std::string_view bytes) {
  // FNV-1a over 64 bits, twice with different offsets: a change of content
  // is what it has to see, and a file is hashed once per read.
  std::uint64_t a = 14695981039346656037ULL, b = 0x84222325cbf29ce4ULL;
  for (unsigned char c : bytes) {
    a = (a ^ c) * 1099511628211ULL;
    b = (b ^ c) * 0x100000001b3ULL;
    b ^= b >> 29;
  }
  return fmt::format("{:016x}", a ^ (b << 1));
}

std::string TaskContentDigest(const TaskContent& content) {
  std::string framed;
  auto add = [&](std::string_view field) {
    framed += std::to_string(field.size());
    framed += ':';
    framed += field;
  };
  add(content.Title);
  add(content.Description);
  add(content.Status);
  if (content.Tags) {
    for (const auto& tag : *content.Tags) add(tag);
  }
  return ContentDigest(framed);
}

SyncState ReadSyncState(const std::string& dir) {
  SyncState state;
  auto content = ReadFileIfExists(JoinPath(dir, kStateFile));
  if (!content || !*content) {
    state.Missing = true;
    return state;
  }
  state.Saved = **content;
  auto json = nlohmann::json::parse(**content, nullptr, false);
  if (!json.is_object()) {
    state.Missing = true;
    return state;
  }
  if (auto files = json.find("files"); files != json.end()) readFiles(*files, state);
  if (auto tasks = json.find("tasks"); tasks != json.end()) readTasks(*tasks, state);
  // An older release's versions: each the newest it saw, taken as exact.
  if (auto known = json.find("known"); known != json.end() && known->is_object()) {
    for (const auto& [id, value] : known->items()) {
      auto at = version(value);
      if (at && IsUUID(id) && !state.Tasks.contains(id)) state.Tasks[id] = {*at, "", ""};
    }
  }
  if (auto gone = json.find("gone"); gone != json.end()) {
    if (gone->is_array()) {
      for (const auto& id : *gone) {
        if (id.is_string() && IsUUID(id.get<std::string>())) state.Gone[id.get<std::string>()] = "";
      }
    } else if (gone->is_object()) {
      for (const auto& [id, digest] : gone->items()) {
        if (IsUUID(id) && digest.is_string() && (digest.get<std::string>().empty() || isDigest(digest.get<std::string>())))
          state.Gone[id] = digest.get<std::string>();
      }
    }
  }
  if (auto creating = json.find("creating"); creating != json.end()) readCreating(*creating, state);
  if (auto offset = json.find("clockOffsetMillis"); offset != json.end()) {
    if (auto millis = integer(*offset);
        millis && *millis >= -kMaxClockOffsetMillis && *millis <= kMaxClockOffsetMillis) {
      state.ClockOffsetMillis = millis;
    }
  }
  return state;
}

util::Status WriteSyncState(const std::string& dir, SyncState& state) {
  if (state.Saved.empty() && !state.Missing && state.Files.empty() && state.Tasks.empty() &&
      state.Creating.empty() && state.Gone.empty()) {
    return {};
  }
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, r] : state.Files) files[name] = {r.Size, r.MtimeNanos, r.Digest};
  nlohmann::json tasks = nlohmann::json::object();
  for (const auto& [id, r] : state.Tasks) tasks[id] = {r.At, r.Digest, r.File};
  nlohmann::json creating = nlohmann::json::array();
  for (const auto& c : state.Creating) {
    if (!c.LegacyTitle.empty() || c.Title.empty()) {
      creating.push_back({{"file", c.File}, {"title", c.LegacyTitle}, {"since", FormatUTCSeconds(c.SinceMillis)}});
      continue;
    }
    nlohmann::json entry = {{"kind", c.Kind},
                            {"file", c.File},
                            {"sent", {c.Title, c.Description, c.Status, c.Tags}},
                            {"since", c.SinceMillis}};
    if (!c.TaskID.empty()) entry["task"] = c.TaskID;
    creating.push_back(std::move(entry));
  }
  nlohmann::json json = {{"files", files}, {"tasks", tasks}, {"creating", creating}};
  if (!state.Gone.empty()) json["gone"] = state.Gone;
  if (state.ClockOffsetMillis) json["clockOffsetMillis"] = *state.ClockOffsetMillis;
  std::string out = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (out == state.Saved) return {};
  // Flushed to disk before the rename: a pending creation must be on record
  // before its request leaves.
  if (auto written = fileio::WriteFileAtomic(JoinPath(dir, kStateFile), out, 0644); !written) return written;
  state.Saved = std::move(out);
  state.Missing = false;
  return {};
}

}  // namespace qvsync
