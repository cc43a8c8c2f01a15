#include "sync/state.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <map>
#include <sstream>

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

// Every field of every record, each framed by its length, hashed as it
// goes: nothing is built only to be compared.
std::string recordsDigest(const SyncState& state) {
  std::uint64_t a = 14695981039346656037ULL, b = 0x84222325cbf29ce4ULL;
  // Eight bytes a step: it runs over every record at every write.
  auto mix = [&](std::uint64_t word) {
    a = (a ^ word) * 0x9e3779b97f4a7c15ULL;
    a ^= a >> 32;
    b = (b ^ word) * 1099511628211ULL;
    b ^= b >> 29;
  };
  auto bytes = [&](const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    for (; size >= 8; p += 8, size -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, size);
    mix(tail ^ (static_cast<std::uint64_t>(size) << 56));
  };
  auto number = [&](std::uint64_t value) { bytes(&value, sizeof value); };
  auto text = [&](std::string_view field) {
    number(field.size());
    bytes(field.data(), field.size());
  };
  for (const auto& [name, r] : state.Files) {
    text(name);
    for (std::int64_t v : {r.Size, r.MtimeNanos, r.CtimeNanos, r.RecordedNanos}) number(static_cast<std::uint64_t>(v));
    number(r.Ino), text(r.Digest), number(r.KeysKnown), number(r.Keys.has_value());
    if (r.Keys) text(r.Keys->ID), text(r.Keys->TaskID), text(r.Keys->Title), number(r.Keys->Broken);
  }
  number(state.Files.size());
  for (const auto& [id, r] : state.Tasks) {
    text(id), number(static_cast<std::uint64_t>(r.At)), text(r.Digest), text(r.File);
  }
  number(state.Tasks.size());
  for (const auto& c : state.Creating) {
    for (const std::string* field :
         {&c.Kind, &c.File, &c.TaskID, &c.Title, &c.Description, &c.Status, &c.Tags, &c.BesideID, &c.BesideTitle}) {
      text(*field);
    }
    number(static_cast<std::uint64_t>(c.SinceMillis)), number(static_cast<std::uint64_t>(c.UntilMillis));
    number(c.Placed);
  }
  number(state.Creating.size());
  for (const auto& u : state.Updating) {
    for (const std::string* field : {&u.TaskID, &u.Title, &u.Description, &u.Status, &u.Tags, &u.Deadline}) {
      text(*field);
    }
    for (const auto& [id, digest] : u.Notes) text(id), text(digest);
    number(u.Notes.size());
    for (const auto& [part, digest] : u.Base) text(part), text(digest);
    number(u.Base.size());
    for (const auto& [part, values] : u.Values) {
      text(part);
      for (const auto& value : values) text(value);
      number(values.size());
    }
    number(u.Values.size());
    text(u.Echo);
    for (const auto& step : u.Steps) text(step);
    number(u.Steps.size());
    for (const auto& [name, digest] : u.Files) text(name), text(digest);
    number(u.Files.size());
  }
  number(state.Updating.size());
  for (const auto& [id, digest] : state.Gone) text(id), text(digest);
  number(state.Gone.size());
  number(state.ClockOffsetMillis.has_value());
  number(static_cast<std::uint64_t>(state.ClockOffsetMillis.value_or(0)));
  return fmt::format("{:016x}{:016x}", a, b);
}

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

// A file record as one string, so a folder of many files costs one value
// each to read: size, modification time, change time, inode, the time it
// was recorded, the digest ("-" for none), then what the maps take: "?" not
// known, "-" no readable frontmatter, else "k" (or "b" for frontmatter that
// is not valid YAML) and the id, task_id and title, each as its length in
// bytes, a colon and the bytes.
std::string encodeFile(const FileRecord& r) {
  std::string out = fmt::format("{} {} {} {} {} {}", r.Size, r.MtimeNanos, r.CtimeNanos, r.Ino, r.RecordedNanos,
                                r.Digest.empty() ? std::string_view("-") : std::string_view(r.Digest));
  if (!r.KeysKnown) return out + " ?";
  if (!r.Keys) return out + " -";
  out += r.Keys->Broken ? " b" : " k";
  for (const std::string* field : {&r.Keys->ID, &r.Keys->TaskID, &r.Keys->Title}) {
    fmt::format_to(std::back_inserter(out), " {}:", field->size());
    out += *field;
  }
  return out;
}

std::optional<FileRecord> decodeFile(std::string_view text) {
  auto word = [&]() {
    std::size_t end = text.find(' ');
    std::string_view w = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return w;
  };
  auto number = [&](auto& out) {
    std::string_view w = word();
    auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
    return ec == std::errc() && ptr == w.data() + w.size() && !w.empty();
  };
  FileRecord r;
  if (!number(r.Size) || !number(r.MtimeNanos) || !number(r.CtimeNanos) || !number(r.Ino) ||
      !number(r.RecordedNanos) || r.Size < -1) {
    return std::nullopt;
  }
  std::string_view digest = word();
  if (digest != "-") {
    r.Digest = std::string(digest);
    if (!isDigest(r.Digest)) return std::nullopt;
  }
  std::string_view keys = word();
  if (keys == "?") return text.empty() ? std::optional(r) : std::nullopt;
  r.KeysKnown = true;
  if (keys == "-") return text.empty() ? std::optional(r) : std::nullopt;
  if (keys != "k" && keys != "b") return std::nullopt;
  FileKeys out;
  out.Broken = keys == "b";
  for (std::string* field : {&out.ID, &out.TaskID, &out.Title}) {
    std::size_t colon = text.find(':');
    std::size_t size = 0;
    if (colon == std::string_view::npos) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + colon, size);
    if (ec != std::errc() || ptr != text.data() + colon || colon == 0 || size > text.size() - colon - 1) {
      return std::nullopt;
    }
    *field = std::string(text.substr(colon + 1, size));
    text.remove_prefix(colon + 1 + size);
    if (field != &out.Title) {
      if (!text.starts_with(' ')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  r.Keys = std::move(out);
  return r;
}

// One file's entry, or nothing for one not of the right shape.
std::optional<FileRecord> readFileEntry(const Json& entry) {
  if (entry.is_string()) return decodeFile(entry.get_ref<const std::string&>());
  // Three values from an older release, which knew no change time.
  if (!entry.is_array() || entry.size() != 3) return std::nullopt;
  auto size = integer(entry[0]);
  auto mtime = integer(entry[1]);
  // -1: a file to read again whatever it holds (a change not yet carried).
  if (!size || *size < -1 || !mtime || !entry[2].is_string()) return std::nullopt;
  std::string digest = entry[2].get<std::string>();
  if (!digest.empty() && !isDigest(digest)) return std::nullopt;
  return FileRecord{*size, *mtime, std::move(digest)};
}

// The file records, taken one by one as the state is parsed: the records of
// a large folder never sit in memory a second time as a parsed object. A
// name given twice counts as its last entry, as it would in the object.
class FileRecords final : public api::wire::detail::MemberSink {
 public:
  explicit FileRecords(SyncState& state) : state_(state) {}

  void start() override {
    state_.Files.clear();
    offered_ = 0;
  }
  void member(std::string& name, Json& entry) override {
    ++offered_;
    if (!isFileName(name)) return;
    auto record = readFileEntry(entry);
    if (!record) {
      state_.Files.erase(name);
      return;
    }
    // Written in the map's order: each name goes at the end, without a
    // search.
    state_.Files.insert_or_assign(state_.Files.end(), std::move(name), std::move(*record));
  }
  // The entries offered, usable or not.
  std::size_t offered() const { return offered_; }

 private:
  SyncState& state_;
  std::size_t offered_ = 0;
};

// A state without a version was written by the last release: each digest
// it holds was taken by that release's rules, and is read by them.
void readTasks(const Json& tasks, SyncState& state, bool lastRelease) {
  if (!tasks.is_object()) return;
  for (const auto& [id, entry] : tasks.items()) {
    if (!IsUUID(id) || !entry.is_array() || entry.size() != 3) continue;
    auto at = version(entry[0]);
    if (!at || !entry[1].is_string() || !entry[2].is_string()) continue;
    std::string digest = entry[1].get<std::string>();
    std::string file = entry[2].get<std::string>();
    const bool former = !lastRelease && digest.starts_with(kLastReleaseDigestPrefix);
    if (!digest.empty() && !isDigest(former ? digest.substr(kLastReleaseDigestPrefix.size()) : digest)) continue;
    if (lastRelease && !digest.empty()) digest.insert(0, kLastReleaseDigestPrefix);
    if (!file.empty() && !isFileName(file)) file.clear();
    state.Tasks[id] = {*at, std::move(digest), std::move(file)};
  }
}

bool inBounds(std::int64_t millis) { return millis >= kMinVersion / 1000000 && millis <= kMaxVersion / 1000000; }

// A request's window: "since" and, when written, "until" (else the span a
// request is given).
bool readWindow(const nlohmann::json& entry, std::int64_t& since, std::int64_t& until) {
  auto at = entry.find("since");
  auto from = at != entry.end() ? integer(*at) : std::nullopt;
  if (!from || !inBounds(*from)) return false;
  since = *from;
  until = *from + kRequestWindowMillis;
  if (auto end = entry.find("until"); end != entry.end()) {
    auto to = integer(*end);
    if (!to || !inBounds(*to) || *to < since) return false;
    until = *to;
  }
  return true;
}

// Fills the fields from an array of digests ("" allowed where `optional`).
bool readDigests(const nlohmann::json& list, std::initializer_list<std::string*> fields, bool optional) {
  if (!list.is_array() || list.size() != fields.size()) return false;
  std::size_t i = 0;
  for (std::string* field : fields) {
    const auto& value = list[i++];
    if (!value.is_string()) return false;
    std::string digest = value.get<std::string>();
    if (!isDigest(digest) && !(optional && digest.empty())) return false;
    *field = std::move(digest);
  }
  return true;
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
    // An entry of an older release holds only a title, which any colleague's
    // task of that title matches: it is dropped, and its file is created anew.
    if (pending.Kind != "task" && pending.Kind != "note") continue;
    if (pending.Kind == "note" && !IsUUID(pending.TaskID)) continue;
    auto sent = entry.find("sent");
    if (sent == entry.end() ||
        !readDigests(*sent, {&pending.Title, &pending.Description, &pending.Status, &pending.Tags}, false)) {
      continue;
    }
    if (!readWindow(entry, pending.SinceMillis, pending.UntilMillis)) continue;
    // An older release wrote no "placed": its window was on the service's
    // clock when it spans one request, and on this machine's, opened the
    // look-back's width each way, otherwise.
    if (auto placed = entry.find("placed"); placed != entry.end()) {
      if (!placed->is_boolean()) continue;
      pending.Placed = placed->get<bool>();
    } else {
      pending.Placed = pending.UntilMillis - pending.SinceMillis <= kRequestWindowMillis;
    }
    // Absent before duplicates were recorded ahead of their request.
    if (auto beside = entry.find("beside"); beside != entry.end() && beside->is_object()) {
      pending.BesideID = text(*beside, "id");
      pending.BesideTitle = text(*beside, "title");
    }
    state.Creating.push_back(std::move(pending));
  }
}

// A part of a task as the journal names it: a field, or a note by its id.
bool isPartName(std::string_view part) {
  for (std::string_view field : {"title", "description", "status", "tags", "deadline"}) {
    if (part == field) return true;
  }
  return part.starts_with(kNotePart) && IsUUID(std::string(part.substr(kNotePart.size())));
}

// Note ids with the digests of their contents, sorted by id; false for
// anything else.
bool readNotes(const nlohmann::json& notes, std::vector<std::pair<std::string, std::string>>& out) {
  if (!notes.is_object()) return false;
  for (const auto& [id, digest] : notes.items()) {
    if (!IsUUID(id) || !digest.is_string() || !isDigest(digest.get<std::string>())) return false;
    out.emplace_back(id, digest.get<std::string>());
  }
  return true;
}

void readUpdating(const nlohmann::json& updating, SyncState& state) {
  if (!updating.is_array()) return;
  for (const auto& entry : updating) {
    if (!entry.is_object()) continue;
    PendingUpdate pending;
    pending.TaskID = text(entry, "task");
    if (!IsUUID(pending.TaskID)) continue;
    auto sent = entry.find("sent");
    if (sent == entry.end() ||
        !readDigests(*sent, {&pending.Title, &pending.Description, &pending.Status, &pending.Tags}, true)) {
      continue;
    }
    if (auto deadline = entry.find("deadline"); deadline != entry.end()) {
      if (!deadline->is_string() || !isDigest(deadline->get<std::string>())) continue;
      pending.Deadline = deadline->get<std::string>();
    }
    if (auto notes = entry.find("notes"); notes != entry.end() && !readNotes(*notes, pending.Notes)) continue;
    // An older release's entry holds the task as its files held it, which
    // is no content the service returns: it proves nothing, and is dropped,
    // so the next pass meets the service's version as a change.
    auto files = entry.find("files");
    if (files == entry.end() || !files->is_object()) continue;
    bool usable = true;
    for (const auto& [name, digest] : files->items()) {
      usable = usable && isFileName(name) && digest.is_string() && isDigest(digest.get<std::string>());
      if (usable) pending.Files.emplace_back(name, digest.get<std::string>());
    }
    pending.Echo = text(entry, "echo");
    if (!usable || (!pending.Echo.empty() && !isDigest(pending.Echo))) continue;
    // Without its steps (the release before the last wrote none) an entry
    // still proves the whole change, and the parts sent so far are read off
    // the folder (IsOwnSoFarByLastRelease).
    if (auto steps = entry.find("steps"); steps != entry.end()) {
      if (!steps->is_array()) continue;
      for (const auto& step : *steps) {
        usable = usable && step.is_string() && isDigest(step.get<std::string>());
        if (usable) pending.Steps.push_back(step.get<std::string>());
      }
      if (!usable) continue;
    }
    // The parts the change went out on and every value sent for each; the
    // releases before wrote neither.
    if (auto base = entry.find("base"); base != entry.end()) {
      if (!base->is_object()) continue;
      for (const auto& [part, digest] : base->items()) {
        usable = usable && isPartName(part) && digest.is_string() && isDigest(digest.get<std::string>());
        if (usable) pending.Base.emplace(part, digest.get<std::string>());
      }
      if (!usable) continue;
    }
    if (auto values = entry.find("values"); values != entry.end()) {
      if (!values->is_object()) continue;
      for (const auto& [part, list] : values->items()) {
        usable = usable && isPartName(part) && list.is_array() && !list.empty();
        for (std::size_t i = 0; usable && i < list.size(); ++i) {
          usable = list[i].is_string() && isDigest(list[i].get<std::string>());
          if (usable) pending.Values[part].push_back(list[i].get<std::string>());
        }
      }
      if (!usable) continue;
    }
    if (pending.Values.empty()) {
      // The releases before kept only the change last sent.
      for (auto [part, digest] : {std::pair<const char*, const std::string*>{"title", &pending.Title},
                                  {"description", &pending.Description}, {"status", &pending.Status},
                                  {"tags", &pending.Tags}, {"deadline", &pending.Deadline}}) {
        if (!digest->empty()) pending.Values[part] = {*digest};
      }
      for (const auto& [id, digest] : pending.Notes) pending.Values[std::string(kNotePart) + id] = {digest};
    }
    state.Updating.push_back(std::move(pending));
  }
}

std::string pullJournalPath(const std::string& dir) { return JoinPath(dir, kPullJournalFile); }

// The journal opened as the folder's own file, never through a link.
util::Result<int> openJournal(const std::string& path, int flags) {
  return OpenOwnFile(path, flags, "pull journal");
}

// What the pull intents announced is recorded once the state is on disk, or
// was not written: the journal goes.
void settlePullJournal(const std::string& dir, SyncState& state) {
  if (!state.PullJournal) return;
  ::unlink(pullJournalPath(dir).c_str());
  state.PullJournal = false;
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

std::string TagsDigest(const std::vector<std::string>& tags) { return TaskContentDigest({"", "", "", &tags}); }

std::string DeadlineDigest(const api::Time& deadline) {
  return ContentDigest(deadline ? deadline.withOffset(0).Format() : std::string());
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
  const std::string path = JoinPath(dir, kStateFile);
  auto fd = OpenOwnFile(path, O_RDONLY, "sync state");
  if (!fd) {
    // Not this program's file: written over, it would be lost; left, it
    // would fail every pass without saying what to do.
    lost("");
    state.Refused = fd.error().message;
    return state;
  }
  if (*fd < 0) return lost("");
  auto content = fileio::ReadRegularFile(*fd, kMaxStateBytes);
  ::close(*fd);
  if (!content) return lost(content.error().reason);
  if (content->empty()) return lost("it is empty");
  state.Saved = std::move(*content);
  // Read like a reply of the service: nesting beyond any record is refused
  // before the parser builds it.
  FileRecords records(state);
  auto json = api::wire::detail::parseStreamingMembers(state.Saved, "files", records);
  if (!json) return lost(json.error().message);
  if (!json->is_object()) return lost("it is not a JSON object");
  // The records come from the last "files" object; a "files" given last as
  // anything else holds none.
  std::size_t offered = records.offered();
  if (auto files = json->find("files"); files != json->end() && !files->is_object()) {
    state.Files.clear();
    offered = files->is_structured() ? files->size() : 1;
  }
  const auto written = json->find("version");
  const bool lastRelease = written == json->end() || !written->is_number_integer();
  if (auto tasks = json->find("tasks"); tasks != json->end()) readTasks(*tasks, state, lastRelease);
  // An older release's versions: each the newest it saw, without content,
  // so none proves a version this client's own.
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
  if (auto updating = json->find("updating"); updating != json->end()) readUpdating(*updating, state);
  if (auto offset = json->find("clockOffsetMillis"); offset != json->end()) {
    if (auto millis = integer(*offset);
        millis && *millis >= -kMaxClockOffsetMillis && *millis <= kMaxClockOffsetMillis) {
      state.ClockOffsetMillis = millis;
    }
  }
  // A file whose every entry was refused keeps nothing of the history.
  for (const char* key : {"tasks", "known", "gone", "creating", "updating"}) {
    if (auto it = json->find(key); it != json->end()) offered += it->is_structured() ? it->size() : 1;
  }
  if (offered > 0 && state.Files.empty() && state.Tasks.empty() && state.Creating.empty() && state.Updating.empty() &&
      state.Gone.empty()) {
    return lost("none of its entries can be read");
  }
  state.SavedRecords = recordsDigest(state);
  return state;
}

util::Status WriteSyncState(const std::string& dir, SyncState& state) {
  if (state.Saved.empty() && !state.Missing && state.Files.empty() && state.Tasks.empty() &&
      state.Creating.empty() && state.Updating.empty() && state.Gone.empty()) {
    return {};
  }
  if (!state.Missing && !state.SavedRecords.empty() && recordsDigest(state) == state.SavedRecords) {
    settlePullJournal(dir, state);
    return {};
  }
  nlohmann::json files = nlohmann::json::object();
  for (const auto& [name, r] : state.Files) files[name] = encodeFile(r);
  nlohmann::json tasks = nlohmann::json::object();
  for (const auto& [id, r] : state.Tasks) tasks[id] = {r.At, r.Digest, r.File};
  nlohmann::json creating = nlohmann::json::array();
  for (const auto& c : state.Creating) {
    nlohmann::json entry = {{"kind", c.Kind},
                            {"file", c.File},
                            {"sent", {c.Title, c.Description, c.Status, c.Tags}},
                            {"since", c.SinceMillis},
                            {"until", c.UntilMillis},
                            {"placed", c.Placed}};
    if (!c.TaskID.empty()) entry["task"] = c.TaskID;
    if (!c.BesideID.empty()) entry["beside"] = {{"id", c.BesideID}, {"title", c.BesideTitle}};
    creating.push_back(std::move(entry));
  }
  nlohmann::json json = {{"version", kStateVersion}, {"files", files}, {"tasks", tasks}, {"creating", creating}};
  if (!state.Updating.empty()) {
    nlohmann::json updating = nlohmann::json::array();
    for (const auto& u : state.Updating) {
      auto notesOf = [](const std::vector<std::pair<std::string, std::string>>& list) {
        nlohmann::json notes = nlohmann::json::object();
        for (const auto& [id, digest] : list) notes[id] = digest;
        return notes;
      };
      nlohmann::json item = {{"task", u.TaskID},
                             {"sent", {u.Title, u.Description, u.Status, u.Tags}},
                             {"notes", notesOf(u.Notes)}};
      if (!u.Deadline.empty()) item["deadline"] = u.Deadline;
      nlohmann::json files = nlohmann::json::object();
      for (const auto& [name, digest] : u.Files) files[name] = digest;
      item["files"] = std::move(files);
      if (!u.Base.empty()) item["base"] = u.Base;
      if (!u.Values.empty()) item["values"] = u.Values;
      if (!u.Echo.empty()) item["echo"] = u.Echo;
      if (!u.Steps.empty()) item["steps"] = u.Steps;
      updating.push_back(std::move(item));
    }
    json["updating"] = std::move(updating);
  }
  if (!state.Gone.empty()) json["gone"] = state.Gone;
  if (state.ClockOffsetMillis) json["clockOffsetMillis"] = *state.ClockOffsetMillis;
  std::string out = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (out != state.Saved) {
    // Flushed to disk before the rename: a pending creation or update must
    // be on record before its request leaves.
    if (auto written = fileio::WriteFileAtomic(JoinPath(dir, kStateFile), out, 0644); !written) return written;
    state.Saved = std::move(out);
    state.SavedRecords = recordsDigest(state);
    state.Missing = false;
  }
  settlePullJournal(dir, state);
  return {};
}

util::Status AppendPullIntent(const std::string& dir, SyncState& state, const PullIntent& intent) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& file : intent.Files) {
    nlohmann::json entry = {file.Name, file.Digest};
    if (file.Placed) {
      entry.push_back(file.Placed->Dev);
      entry.push_back(file.Placed->Ino);
      entry.push_back(file.Placed->BirthNanos);
    }
    files.push_back(std::move(entry));
  }
  std::string line =
      nlohmann::json{{"task", intent.TaskID}, {"at", intent.At}, {"digest", intent.Digest}, {"file", intent.File},
                     {"files", files}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  const std::string path = pullJournalPath(dir);
  auto fd = openJournal(path, O_WRONLY | O_CREAT | O_APPEND);
  if (!fd) return std::unexpected(fd.error());
  state.PullJournal = true;
  util::Status written = fileio::WriteAll(*fd, line);
  if (written && ::fdatasync(*fd) != 0) written = util::fail(fmt::format("sync {}: {}", path, std::strerror(errno)));
  ::close(*fd);
  return written;
}

namespace {

// A file named by the journal, as read once in a pass.
struct NamedFile {
  std::optional<std::pair<std::string, FileStat>> read;  // its digest and version, when readable
  std::optional<FileIdentity> identity;
};

// The identity a journal entry gives the temporary file, if it gives one.
std::optional<FileIdentity> placedIdentity(const Json& file) {
  if (file.size() != 5 || !file[2].is_number_unsigned() || !file[3].is_number_unsigned() ||
      !file[4].is_number_integer()) {
    return std::nullopt;
  }
  return FileIdentity{file[2].get<std::uint64_t>(), file[3].get<std::uint64_t>(), file[4].get<std::int64_t>()};
}

}  // namespace

util::Status SettlePullIntents(const std::string& dir, SyncState& state) {
  const std::string path = pullJournalPath(dir);
  auto fd = openJournal(path, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  if (*fd < 0) return {};
  auto content = fileio::ReadRegularFile(*fd, kMaxStateBytes);
  ::close(*fd);
  // Whatever it holds, the journal goes with the next state written; one too
  // large to read holds nothing this client wrote.
  state.PullJournal = true;
  if (!content) return {};
  std::map<std::string, NamedFile, std::less<>> named;
  auto lookUp = [&](const std::string& name) -> const NamedFile& {
    auto [it, added] = named.try_emplace(name);
    if (added) {
      const std::string file = JoinPath(dir, name);
      if (auto read = ReadFileWithStat(file)) it->second.read.emplace(ContentDigest(read->first), read->second);
      it->second.identity = IdentityAt(file);
    }
    return it->second;
  };
  std::istringstream lines(*content);
  for (std::string line; std::getline(lines, line);) {
    // A line cut short by the kill is no intent: its files were not written.
    // Read like the state itself, nesting bounded.
    auto parsed = api::wire::parse(line);
    if (!parsed || !parsed->is_object()) continue;
    const Json& entry = *parsed;
    const std::string taskID = text(entry, "task");
    const std::string digest = text(entry, "digest");
    auto at = entry.contains("at") ? version(entry["at"]) : std::nullopt;
    auto files = entry.find("files");
    if (!IsUUID(taskID) || !at || !isDigest(digest) || files == entry.end() || !files->is_array()) continue;
    bool every = true;
    const std::string taskFile = text(entry, "file");
    for (const auto& file : *files) {
      if (!file.is_array() || file.size() < 2 || !file[0].is_string() || !file[1].is_string()) {
        every = false;
        continue;
      }
      const std::string name = file[0].get<std::string>(), intended = file[1].get<std::string>();
      if (!isFileName(name) || !isDigest(intended)) {
        every = false;
        continue;
      }
      const NamedFile& found = lookUp(name);
      if (found.read && found.read->first == intended) {
        state.Files[name] = {found.read->second.Size, found.read->second.MtimeNanos, intended};
        continue;
      }
      // The very file the pass put in place, changed since: the pulled
      // version is its base, and what differs from it is the user's edit. A
      // file that is another (an editor's save by rename, or one the pass
      // never replaced) proves nothing.
      if (auto placed = placedIdentity(file); placed && found.identity == placed) {
        state.Files[name] = {-1, 0, intended};
        continue;
      }
      every = false;
    }
    if (every && isFileName(taskFile)) state.Tasks[taskID] = {*at, digest, taskFile};
  }
  return {};
}

}  // namespace qvsync
