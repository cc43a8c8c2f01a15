#include "sync/state.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include <algorithm>

#include <fmt/format.h>

#include "api/wire.h"
#include "fileio/atomic_write.h"
#include "fileio/read_file.h"
#include "sync/fs.h"
#include "sync/markdown.h"
#include "sync/metadata.h"

namespace qvsync {
namespace {

using Json = api::wire::Json;

// A few hundred bytes a file and a task: room for a folder of some hundred
// thousand of each, and a bound on what a damaged file costs to read.
constexpr std::size_t kMaxStateBytes = 64u << 20;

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

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::int64_t> integer(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  return value.get<std::int64_t>();
}

std::optional<Version> version(const Json& value) {
  auto v = integer(value);
  if (!v || *v < kMinVersion || *v > kMaxVersion) return std::nullopt;
  return v;
}

// What the maps take from a file: null when not known, false for a file
// without readable frontmatter, else its id, task_id and title, and true
// when its frontmatter is not valid YAML.
std::optional<FileRecord> withKeys(const Json& keys, FileRecord record) {
  if (keys.is_null()) return record;
  record.KeysKnown = true;
  if (keys.is_boolean() && !keys.get<bool>()) return record;
  if (!keys.is_array() || keys.size() < 3 || keys.size() > 4) return std::nullopt;
  FileKeys out;
  std::string* fields[] = {&out.ID, &out.TaskID, &out.Title};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!keys[i].is_string()) return std::nullopt;
    *fields[i] = keys[i].get<std::string>();
  }
  if (keys.size() == 4) {
    if (!keys[3].is_boolean() || !keys[3].get<bool>()) return std::nullopt;
    out.Broken = true;
  }
  record.Keys = std::move(out);
  return record;
}

void readFiles(const Json& files, SyncState& state) {
  if (!files.is_object()) return;
  for (const auto& [name, entry] : files.items()) {
    // Three values from an older release, which knew no change time.
    if (!isFileName(name) || !entry.is_array() || (entry.size() != 3 && entry.size() != 7)) continue;
    auto size = integer(entry[0]);
    auto mtime = integer(entry[1]);
    // -1: a file to read again whatever it holds (a change not yet carried).
    if (!size || *size < -1 || !mtime || !entry[2].is_string()) continue;
    std::string digest = entry[2].get<std::string>();
    if (!digest.empty() && !isDigest(digest)) continue;
    FileRecord record{*size, *mtime, std::move(digest)};
    if (entry.size() == 7) {
      auto ctime = integer(entry[3]);
      auto recorded = integer(entry[5]);
      if (!ctime || !entry[4].is_number_unsigned() || !recorded) continue;
      record.CtimeNanos = *ctime;
      record.Ino = entry[4].get<std::uint64_t>();
      record.RecordedNanos = *recorded;
      auto keyed = withKeys(entry[6], std::move(record));
      if (!keyed) continue;
      record = std::move(*keyed);
    }
    state.Files[name] = std::move(record);
  }
}

void readTasks(const Json& tasks, SyncState& state) {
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

void readCreating(const Json& creating, SyncState& state) {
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

FileRecord RecordOf(const FileRead& read, std::int64_t recordedNanos) {
  return {read.Size, read.MtimeNanos, read.Digest, read.CtimeNanos, read.Ino, recordedNanos, true, read.Keys};
}

SyncState ReadSyncState(const std::string& dir) {
  SyncState state;
  auto lost = [&state](std::string why) {
    state = SyncState{};
    state.Missing = true;
    state.Damage = std::move(why);
    return state;
  };
  auto content = fileio::ReadRegularFile(JoinPath(dir, kStateFile), kMaxStateBytes);
  if (!content) return lost(content.error().err == ENOENT ? "" : content.error().reason);
  if (content->empty()) return lost("it is empty");
  state.Saved = *content;
  // Read like a reply of the service: nesting beyond any record is refused
  // before the parser builds it.
  auto json = api::wire::parse(*content);
  if (!json) return lost(json.error().message);
  if (!json->is_object()) return lost("it is not a JSON object");
  if (auto files = json->find("files"); files != json->end()) readFiles(*files, state);
  if (auto tasks = json->find("tasks"); tasks != json->end()) readTasks(*tasks, state);
  // An older release's versions: each the newest it saw, taken as exact.
  if (auto known = json->find("known"); known != json->end() && known->is_object()) {
    for (const auto& [id, value] : known->items()) {
      auto at = version(value);
      if (at && IsUUID(id) && !state.Tasks.contains(id)) state.Tasks[id] = {*at, "", ""};
    }
  }
  if (auto gone = json->find("gone"); gone != json->end()) {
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
  if (auto creating = json->find("creating"); creating != json->end()) readCreating(*creating, state);
  if (auto offset = json->find("clockOffsetMillis"); offset != json->end()) {
    // More than a day apart is no clock offset anyone runs with.
    if (auto millis = integer(*offset); millis && *millis > -86400000 && *millis < 86400000) {
      state.ClockOffsetMillis = millis;
    }
  }
  // A file whose every entry was refused keeps nothing of the history.
  std::size_t offered = 0;
  for (const char* key : {"files", "tasks", "known", "gone", "creating"}) {
    if (auto it = json->find(key); it != json->end()) offered += it->is_structured() ? it->size() : 1;
  }
  if (offered > 0 && state.Files.empty() && state.Tasks.empty() && state.Creating.empty() && state.Gone.empty()) {
    return lost("none of its entries can be read");
  }
  return state;
}

util::Status WriteSyncState(const std::string& dir, SyncState& state) {
  if (state.Saved.empty() && !state.Missing && state.Files.empty() && state.Tasks.empty() &&
      state.Creating.empty() && state.Gone.empty()) {
    return {};
  }
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, r] : state.Files) {
    nlohmann::json keys = nullptr;
    if (r.KeysKnown && !r.Keys) keys = false;
    if (r.KeysKnown && r.Keys) {
      keys = {r.Keys->ID, r.Keys->TaskID, r.Keys->Title};
      if (r.Keys->Broken) keys.push_back(true);
    }
    files[name] = {r.Size, r.MtimeNanos, r.Digest, r.CtimeNanos, r.Ino, r.RecordedNanos, std::move(keys)};
  }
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
