#include "sync/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "yaml/scalar.h"
#include "yaml/writer.h"
#include "sync/links.h"
#include "sync/markdown.h"
#include "sync/metadata.h"
#include "sync/names.h"
#include "text/utf8.h"
#include "util/quote.h"

namespace qvsync {
namespace {

// The frontmatter of files the engine writes fits in this many bytes; a
// longer one is read whole.
constexpr std::size_t kHeadBytes = 4096;

// The id and task_id of a frontmatter block that is not valid YAML, read
// from lines of the form the engine writes; empty when they are not there.
FileKeys identifiersOfBrokenBlock(std::string_view content) {
  FileKeys fields;
  fields.Broken = true;
  std::size_t pos = content.find('\n');
  while (pos != std::string_view::npos && pos + 1 < content.size()) {
    std::size_t end = content.find('\n', pos + 1);
    std::string_view line = content.substr(pos + 1, (end == std::string_view::npos ? content.size() : end) - pos - 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "---") break;
    for (auto [key, field] : {std::pair{std::string_view("id:"), &fields.ID}, {"task_id:", &fields.TaskID}}) {
      if (!line.starts_with(key)) continue;
      std::string_view value = text::TrimSpace(line.substr(key.size()));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      if (IsUUID(value)) *field = std::string(value);
    }
    pos = end;
  }
  return fields;
}

enum class Quick { Found, NoFrontmatter, NeedMore, Unsure };

// Well inside what the YAML reader takes (a key's length on its line, the
// nodes of one frontmatter): beyond them the reader judges the block.
constexpr std::size_t kMaxQuickKey = 1000;
constexpr std::size_t kMaxQuickItems = 10000;

// The keys whose values the scan takes as text: any other type (a number, a
// list) is a value it cannot read, never one it may guess at.
bool isTextKey(std::string_view key) {
  return key == "id" || key == "task_id" || key == "title" || key == "status" || key == "deadline";
}

// A deadline push could not send: neither empty nor a date or a time.
bool unreadableDeadline(std::string_view text) {
  return !text::TrimSpace(text).empty() && !DeadlineToSend(text);
}

// Whether the YAML reader reads the line as one line of characters it
// accepts: printable characters and tabs, in valid UTF-8. U+0085, U+2028 and
// U+2029 are line breaks to it, so a line holding one is two lines there.
bool printableLine(std::string_view line) {
  while (!line.empty()) {
    const text::Rune rune = text::DecodeRune(line);
    if (rune.size == 0) return false;
    const char32_t c = rune.value;
    const bool printable = c == '\t' || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF && c != 0x2028 &&
                                                                     c != 0x2029) ||
                           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!printable) return false;
    line.remove_prefix(rune.size);
  }
  return true;
}

// The text without the spaces around it: the only white space YAML sets
// apart on a line, where a tab is left to the YAML reader. Other white space
// (a no-break space, an ideographic space) is part of the value there.
std::string_view trimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// One scalar written on its key's (or its list item's) own line, and
// whether it reads as text.
struct SimpleScalar {
  std::string text;
  bool isText = true;
};

// Reads one scalar written on its own line: plain, or quoted without
// escapes. Anything else (blocks, flow collections, anchors, tags, escapes,
// a value continued on the next line) is left to the YAML reader.
std::optional<SimpleScalar> simpleScalar(std::string_view value, bool continued) {
  if (value.empty() || continued || value.find('\t') != std::string_view::npos) return std::nullopt;
  char first = value.front();
  if (first == '"' || first == '\'') {
    std::string out;
    std::size_t i = 1;
    for (; i < value.size(); ++i) {
      char c = value[i];
      if (first == '"' && c == '\\') return std::nullopt;
      if (c == first) {
        if (first == '\'' && i + 1 < value.size() && value[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        break;
      }
      out += c;
    }
    if (i >= value.size()) return std::nullopt;  // continues on the next line
    // After the closing quote only a comment, set off by a space.
    std::string_view rest = value.substr(i + 1);
    if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    if (rest = trimBlanks(rest); !rest.empty() && rest.front() != '#') return std::nullopt;
    return SimpleScalar{std::move(out), true};
  }
  if (std::string_view("|>[]{}&*!%@`#,?:-").find(first) != std::string_view::npos) return std::nullopt;
  if (auto comment = value.find(" #"); comment != std::string_view::npos) value = value.substr(0, comment);
  value = trimBlanks(value);
  if (value.find(": ") != std::string_view::npos || value.ends_with(":")) return std::nullopt;
  return SimpleScalar{std::string(value), yaml::ResolvePlain(value).isText()};
}

// The identifiers and title from a frontmatter block of the simple form the
// engine writes, vouching for the whole block: Found only when every line is
// one this reader understands and each key the scan reads holds a value of
// its type, so the full reader takes the file as it is. Anything else is
// Unsure, and the YAML reader judges it.
Quick quickFields(std::string_view content, bool complete, FileKeys& out) {
  auto nextLine = [&](std::size_t& pos) -> std::optional<std::string_view> {
    if (pos >= content.size()) return std::nullopt;
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) {
      if (!complete) return std::nullopt;  // may be cut
      end = content.size();
    }
    std::string_view line = content.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    return line;
  };
  std::size_t pos = 0;
  auto first = nextLine(pos);
  if (!first || *first != "---") return first || complete ? Quick::NoFrontmatter : Quick::NeedMore;
  std::vector<std::string_view> lines;
  while (true) {
    auto line = nextLine(pos);
    if (!line) return complete ? Quick::NoFrontmatter : Quick::NeedMore;
    if (*line == "---") {
      if (pos > content.size() && complete) return Quick::NoFrontmatter;  // no line feed after it
      break;
    }
    lines.push_back(*line);
  }
  auto indentOf = [&](std::size_t i) { return std::min(lines[i].find_first_not_of(' '), lines[i].size()); };
  // Whether line `i` continues a value that started at `indent`.
  auto continues = [&](std::size_t i, std::size_t indent) {
    return i < lines.size() && indentOf(i) < lines[i].size() && indentOf(i) > indent;
  };
  std::vector<std::string_view> keys;
  std::size_t items = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!printableLine(line) || line.starts_with('\t')) return Quick::Unsure;
    const std::string_view bare = line.substr(indentOf(i));
    if (bare.empty() || bare.front() == '#') continue;
    // Indented lines and list items belong to a key's value: only a tags
    // list is read here.
    if (line.front() == ' ' || line.front() == '-') return Quick::Unsure;
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || (colon + 1 < line.size() && line[colon + 1] != ' ')) {
      return Quick::Unsure;
    }
    std::string_view key = line.substr(0, colon);
    // The YAML reader takes a key of at most 1024 characters on its line.
    if (key.size() > kMaxQuickKey) return Quick::Unsure;
    for (char c : key) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
        return Quick::Unsure;
      }
    }
    if (std::find(keys.begin(), keys.end(), key) != keys.end() || keys.size() > kMaxQuickItems) return Quick::Unsure;
    keys.push_back(key);
    std::string_view value = trimBlanks(line.substr(colon + 1));
    if (value.empty()) {
      if (key != "tags") {
        if (continues(i + 1, 0)) return Quick::Unsure;
        continue;  // null: the key counts as missing
      }
      // A block list, each item on a line of its own at one indentation.
      std::optional<std::size_t> itemIndent;
      while (i + 1 < lines.size()) {
        const std::string_view next = lines[i + 1];
        const std::size_t indent = indentOf(i + 1);
        if (!next.substr(indent).starts_with("- ")) break;
        if ((itemIndent && indent != *itemIndent) || !printableLine(next)) return Quick::Unsure;
        itemIndent = indent;
        auto item = simpleScalar(trimBlanks(next.substr(indent + 2)), continues(i + 2, indent));
        if (!item || !item->isText || ++items > kMaxQuickItems) return Quick::Unsure;
        ++i;
      }
      continue;
    }
    auto scalar = simpleScalar(value, continues(i + 1, 0));
    if (!scalar) return Quick::Unsure;
    if (key == "tags" || (isTextKey(key) && !scalar->isText)) return Quick::Unsure;
    if (key == "deadline" && unreadableDeadline(scalar->text)) return Quick::Unsure;
    std::string* field = key == "id" ? &out.ID : key == "task_id" ? &out.TaskID : key == "title" ? &out.Title : nullptr;
    if (field) *field = std::move(scalar->text);
  }
  return keys.empty() ? Quick::Unsure : Quick::Found;
}

// Why the full reader cannot take a frontmatter whose YAML it read: a key
// the scan reads holding a value of another type. Guessed at (a list read as
// no status, a number dropped from the tags), it would be sent as a change
// the user never made. The reason says how to mend the value: a number or a
// truth value is put in quotes as written, a list or a mapping written as
// text.
std::optional<std::string> fieldFault(const yaml::Mapping& fm) {
  auto quoted = [](const yaml::Value& value) { return fmt::format("put {0} in quotes: \"{0}\"", value.text); };
  constexpr std::string_view kBrackets = "\"[\" or \"{\"";
  for (const auto& [key, value] : fm) {
    if (!isTextKey(key) || value.isText() || value.isNull()) continue;
    if (value.isScalar()) return fmt::format("its {} is not text ({})", key, quoted(value));
    return fmt::format("its {} is not text (write it as text, in quotes if it starts with {})", key, kBrackets);
  }
  auto tags = fm.find("tags");
  if (tags == fm.end() || tags->second.isNull()) return std::nullopt;
  const yaml::Value& value = tags->second;
  constexpr std::string_view kTags = "its tags are not a list of text";
  if (value.isText()) return fmt::format("{} (write them as a list: [{}])", kTags, value.text);
  if (value.isScalar()) return fmt::format("{} (write them as a list: [\"{}\"])", kTags, value.text);
  if (!value.isList()) return fmt::format("{} (write them as a list: [first, second])", kTags);
  for (const auto& item : value.items) {
    if (item.isText()) continue;
    if (item.isNull() && item.text.empty()) return fmt::format("{} (remove the empty tag)", kTags);
    if (item.isScalar()) return fmt::format("{} ({})", kTags, quoted(item));
    return fmt::format("{} (write each tag as text, in quotes if it starts with {})", kTags, kBrackets);
  }
  return std::nullopt;
}

// Why the scan cannot take a frontmatter whose YAML it read: a value of
// another type (fieldFault), or a deadline that is no date or time, which
// push could not send as the user meant it.
std::optional<std::string> frontmatterFault(const yaml::Mapping& fm) {
  if (auto fault = fieldFault(fm)) return fault;
  if (auto deadline = fm.find("deadline"); deadline != fm.end() && deadline->second.isText() &&
                                           unreadableDeadline(deadline->second.text)) {
    return fmt::format("its deadline {} is not a date or a time (such as 2026-03-01 or 2026-03-01T17:00:00+01:00)",
                       util::quote(deadline->second.text));
  }
  return std::nullopt;
}

// The identifiers and title of a whole file for the maps; absent when it
// has no frontmatter. A file the full reader cannot read (ReadSyncFileContent)
// is marked broken, whichever line is at fault, so its task keeps it.
std::optional<FileKeys> keysOfWhole(std::string_view whole) {
  std::string_view text = WithoutBOM(whole);
  FileKeys fields;
  if (quickFields(text, true, fields) == Quick::Found) return fields;
  if (!StartsWithFrontmatter(text)) return std::nullopt;
  auto parsed = ParseFrontmatter(text);
  if (!parsed || !*parsed) return identifiersOfBrokenBlock(text);
  const auto& fm = (*parsed)->Frontmatter;
  FileKeys keys{getFrontmatterString(fm, "id"), getFrontmatterString(fm, "task_id"),
                getFrontmatterString(fm, "title")};
  keys.Broken = frontmatterFault(fm).has_value();
  return keys;
}

// The same read from the file: its head, and all of it only when the head
// does not settle it. Fails when the file cannot be read.
util::Result<std::optional<FileKeys>> keyFields(const std::string& path) {
  auto head = ReadFileHead(path, kHeadBytes);
  if (!head) return std::unexpected(head.error());
  if (head->size() < kHeadBytes) return keysOfWhole(*head);
  FileKeys fields;
  Quick quick = quickFields(WithoutBOM(*head), false, fields);
  if (quick == Quick::Found) return fields;
  if (quick == Quick::NoFrontmatter) return std::nullopt;
  auto whole = ReadFile(path);
  if (!whole) return std::unexpected(whole.error());
  return keysOfWhole(*whole);
}

std::string_view stemOf(std::string_view name) { return name.substr(0, name.size() - 3); }

// The first non-blank body line without its heading marks and spaces.
std::string titleFromBody(std::string_view body) {
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = text::TrimSpace(body.substr(start, end - start));
    if (!line.empty()) {
      while (!line.empty() && (line.front() == '#' || line.front() == ' ')) line.remove_prefix(1);
      return std::string(line);
    }
    start = end + 1;
  }
  return {};
}

std::string toApp(const std::string& body) { return body.empty() ? body : ConvertURLsToApp(body); }

// The most a file may hold, as JSON text, to be synced: the service's reply
// carrying it must stay well within the client's bound on replies, which
// also holds every other task of a page, or no later pass could read the
// remote changes again.
constexpr std::uint64_t kMaxSyncedBytes = 32u << 20;

// The length of the text as a JSON string.
std::uint64_t jsonTextSize(std::string_view text) {
  std::uint64_t size = 2;
  for (unsigned char c : text) size += c < 0x20 ? 6 : (c == '"' || c == '\\') ? 2 : 1;
  return size;
}

std::string tooLarge(const std::string& name) {
  return fmt::format("Warning: skipping {}: it is too large to sync (at most {} MiB)", name, kMaxSyncedBytes >> 20);
}

}  // namespace

bool RecordHolds(const FileRecord& record, const FileStat& stat) {
  return record.CtimeNanos != 0 && record.Size == stat.Size && record.MtimeNanos == stat.MtimeNanos &&
         record.CtimeNanos == stat.CtimeNanos && record.Ino == stat.Ino &&
         record.CtimeNanos < record.RecordedNanos;
}

std::optional<FileKeys> FileKeysOf(std::string_view content) { return keysOfWhole(content); }

bool NamedLikeSyncFile(std::string_view name) {
  return !name.starts_with(".") && name.ends_with(".md") && name != kGuideFile;
}

bool IsSyncFile(const DirEntry& entry) {
  return !entry.IsDir && !entry.IsLink && entry.Stat && NamedLikeSyncFile(entry.Name);
}

namespace {

// The keys the sync state last knew the file under this name by: those its
// record holds, else the id of a task bound to it. Absent when the state
// ties no task or note to the name.
std::optional<FileKeys> knownKeys(const SyncState* state, const std::string& name) {
  if (!state) return std::nullopt;
  if (auto it = state->Files.find(name); it != state->Files.end() && it->second.KeysKnown) {
    if (it->second.Keys && !it->second.Keys->ID.empty()) return it->second.Keys;
  }
  for (const auto& [id, task] : state->Tasks) {
    if (task.File == name) return FileKeys{id, "", "", false};
  }
  return std::nullopt;
}

// Why an entry named like a sync file is none the pass can open: a link
// (followed, it would be read and then replaced by a copy, or lead out of
// the folder), something that is not a regular file (opening a pipe could
// wait forever), or a folder where the state knows a file. Absent for a
// regular file, and for a folder the state knows nothing of: a sub-folder,
// never entered.
std::optional<std::string> notAFile(const DirEntry& entry, const SyncState* state) {
  if (entry.IsLink) return "it is a symbolic link";
  if (entry.IsDir) {
    const bool known = state && (state->Files.contains(entry.Name) || knownKeys(state, entry.Name));
    if (known) return "it is a directory";
    return std::nullopt;
  }
  if (!entry.Stat && entry.Mtime) return "it is not a regular file";
  return std::nullopt;
}

// Of the files that carry one id, the one that keeps it.
std::size_t keeperOf(const std::vector<std::string>& names, const std::string& key, const SyncState* state) {
  if (state) {
    auto bound = state->Tasks.find(key.substr(key.find('/') + 1));
    if (key.find('/') == std::string::npos && bound != state->Tasks.end()) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == bound->second.File) return i;
      }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (state->Files.contains(names[i])) return i;
    }
  }
  return 0;
}

}  // namespace

FilenameMaps BuildFilenameMaps(const std::string& dir, const std::vector<DirEntry>& entries, const SyncState* state) {
  FilenameMaps maps;
  // A file carrying an identifier (a note's: "task/note").
  struct Claim {
    std::string key;
    const FileKeys* fields;
    const std::string* name;
  };
  std::deque<FileKeys> opened;  // what the files read here hold
  std::vector<Claim> claims;
  for (const auto& entry : entries) {
    if (!NamedLikeSyncFile(entry.Name)) continue;
    // A file still the version its record was taken from is not opened.
    const FileRecord* record = nullptr;
    if (state) {
      if (auto it = state->Files.find(entry.Name); it != state->Files.end() && it->second.KeysKnown) {
        record = &it->second;
      }
    }
    const FileKeys* fields = nullptr;
    const bool file = IsSyncFile(entry);
    if (file && record && RecordHolds(*record, *entry.Stat)) {
      if (!record->Keys) continue;
      fields = &*record->Keys;
    } else if (auto read = file ? keyFields(JoinPath(dir, entry.Name)) : util::fail("not a file"); read) {
      if (!*read) continue;
      fields = &opened.emplace_back(std::move(**read));
    } else if (auto known = knownKeys(state, entry.Name)) {
      // A file of a task or note that cannot be opened now (a link, a
      // folder, a pipe, a file qv may not read) still holds that task's
      // place: the scan refuses it, and the task's files wait for it rather
      // than a pull writing the task to a second file.
      fields = &opened.emplace_back(std::move(*known));
    } else {
      continue;
    }
    if (fields->Broken && !(fields->TaskID.empty() && !fields->ID.empty())) continue;
    if (fields->ID.empty()) continue;
    claims.push_back({fields->TaskID.empty() ? fields->ID : fields->TaskID + "/" + fields->ID, fields, &entry.Name});
  }
  // By identifier; the files that carry one stay in name order.
  std::stable_sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) { return a.key < b.key; });
  for (std::size_t first = 0, end = 0; first < claims.size(); first = end) {
    for (end = first + 1; end < claims.size() && claims[end].key == claims[first].key;) ++end;
    std::size_t keep = first;
    if (end - first > 1) {
      std::vector<std::string> names;
      for (std::size_t i = first; i < end; ++i) names.push_back(*claims[i].name);
      keep = first + keeperOf(names, claims[first].key, state);
      for (std::size_t i = first; i < end; ++i) {
        if (i != keep) maps.Duplicates[*claims[i].name] = *claims[keep].name;
      }
    }
    std::string& key = claims[keep].key;
    const FileKeys& fields = *claims[keep].fields;
    const std::string& name = *claims[keep].name;
    if (fields.Broken) {
      maps.Tasks[fields.ID] = name;
      maps.Broken[fields.ID] = name;
      continue;
    }
    if (!fields.TaskID.empty()) {
      maps.Notes.emplace(std::move(key), name);
      continue;
    }
    maps.Tasks[fields.ID] = name;
    std::string titleKey = NormalizeForLookup(fields.Title.empty() ? stemOf(name) : fields.Title);
    maps.Titles[titleKey] = fields.ID;
    std::string fileKey = NormalizeForLookup(stemOf(name));
    if (fileKey != titleKey) maps.Titles[fileKey] = fields.ID;
  }
  return maps;
}

util::Result<FilenameMaps> BuildFilenameMaps(const std::string& dir) {
  auto entries = ListDir(dir);
  if (!entries) return std::unexpected(entries.error());
  return BuildFilenameMaps(dir, *entries);
}

namespace {

// The bytes each file held when a change whose outcome was not seen was sent
// from it, by the file's name.
std::unordered_map<std::string_view, std::vector<std::string_view>> sentFiles(const SyncState* state) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> sent;
  if (!state) return sent;
  for (const auto& entry : state->Updating) {
    for (const auto& [name, digest] : entry.Files) sent[name].push_back(digest);
  }
  return sent;
}

}  // namespace

FlatFileScanResult ScanFlatFiles(const std::string& dir, const std::vector<DirEntry>& entries, Millis watermark,
                                 const WarnFn& warn, const SyncState* state,
                                 const std::map<std::string, std::string>* duplicates) {
  FlatFileScanResult result;
  // A file changed since a change was sent from it holds the user's newer
  // word, even when that is what this client last wrote or read (the proven
  // value put back): the service may hold what was sent.
  const auto sent = sentFiles(state);
  auto changedSinceSent = [&](const std::string& name, const std::string& digest) {
    auto files = sent.find(name);
    return files != sent.end() &&
           std::any_of(files->second.begin(), files->second.end(), [&](std::string_view d) { return d != digest; });
  };
  for (const auto& entry : entries) {
    if (!NamedLikeSyncFile(entry.Name)) continue;
    // Refused as a file that cannot be read is: said on every pass, and,
    // when it is a task's or a note's, holding that task's place until the
    // user puts a file there again.
    if (auto why = notAFile(entry, state)) {
      warn(fmt::format("Warning: skipping {}: {}", entry.Name, *why));
      result.Refused.push_back(entry.Name);
      continue;
    }
    if (!IsSyncFile(entry) || !entry.Mtime) continue;
    const FileRecord* record = nullptr;
    if (state) {
      if (auto it = state->Files.find(entry.Name); it != state->Files.end()) record = &it->second;
    }
    if (record) {
      if (RecordHolds(*record, *entry.Stat) && !changedSinceSent(entry.Name, record->Digest)) continue;
    } else if (watermark > 0 && *entry.Mtime <= watermark) {
      continue;
    }
    if (duplicates) {
      if (auto dup = duplicates->find(entry.Name); dup != duplicates->end()) {
        warn(fmt::format("Warning: skipping {}: it carries the id of {}, which keeps it; remove the id from one of "
                         "them to sync it as a new task",
                         entry.Name, dup->second));
        continue;
      }
    }
    if (static_cast<std::uint64_t>(entry.Stat->Size) > kMaxSyncedBytes) {
      warn(tooLarge(entry.Name));
      result.Refused.push_back(entry.Name);
      continue;
    }
    const std::string path = JoinPath(dir, entry.Name);
    auto read = ReadFileWithStat(path);
    if (!read) {
      // Removed since the listing: nothing is left to mend.
      if (!PathExists(path)) continue;
      warn(fmt::format("Warning: skipping {}: it cannot be read ({})", entry.Name, FailureReason(read.error(), path)));
      result.Refused.push_back(entry.Name);
      continue;
    }
    auto& [raw, stat] = *read;
    FileRead seen{stat.Size, stat.MtimeNanos, stat.CtimeNanos, stat.Ino, ContentDigest(raw), keysOfWhole(raw)};
    if (record && !record->Digest.empty() && record->Digest == seen.Digest &&
        !changedSinceSent(entry.Name, seen.Digest)) {
      result.Reads[entry.Name] = std::move(seen);
      result.SameContent.push_back(entry.Name);
      continue;
    }
    result.Reads[entry.Name] = std::move(seen);
    const std::string* content = &raw;
    auto refuse = [&](const std::string& why) {
      warn("Warning: skipping " + why);
      result.Refused.push_back(entry.Name);
    };
    if (jsonTextSize(*content) > kMaxSyncedBytes) {
      warn(tooLarge(entry.Name));
      result.Refused.push_back(entry.Name);
      continue;
    }
    // Sent, bytes that are not UTF-8 would reach the service as U+FFFD: the
    // text would change there without a word.
    if (std::size_t line = text::FirstInvalidUTF8Line(*content); line != 0) {
      refuse(text::InvalidUTF8Message(entry.Name, line));
      continue;
    }

    auto file = ReadSyncFileContent(entry.Name, *content);
    if (!file) {
      refuse(fmt::format("{}: {}", entry.Name, file.error().message));
      continue;
    }
    // Identifiers go into request paths: only the service's own shape is sent.
    auto notAnIdentifier = [&](std::string_view key, const std::string& value) {
      if (value.empty() || IsUUID(value)) return false;
      refuse(fmt::format("{}: {} {} is not an identifier", entry.Name, key, util::quote(value)));
      return true;
    };
    if (notAnIdentifier("id", file->ID) || notAnIdentifier("task_id", file->TaskID)) continue;

    if (!file->TaskID.empty()) {
      result.Notes.push_back({entry.Name, std::move(file->ID), std::move(file->TaskID), std::move(file->NoteTitle),
                              std::move(file->NoteContent), *entry.Mtime});
      continue;
    }
    result.Tasks.push_back({entry.Name, std::move(file->ID), std::move(file->Task), *entry.Mtime});
  }
  return result;
}

util::Result<SyncFileContent> ReadSyncFileContent(std::string_view name, std::string_view content) {
  yaml::Mapping fm;
  std::string body;
  if (StartsWithFrontmatter(content)) {
    // Such a file meant to have frontmatter: reading it as a plain task
    // would create a junk task with the YAML as its description.
    auto parsed = ParseFrontmatter(content);
    if (!parsed) return util::fail("its frontmatter is not valid YAML: " + parsed.error().message);
    if (!*parsed) return util::fail("it has no closing \"---\" line");
    fm = std::move((*parsed)->Frontmatter);
    body = std::move((*parsed)->Body);
    if (auto fault = frontmatterFault(fm)) return util::fail(*fault);
  } else {
    body = std::string(text::TrimSpace(WithoutBOM(content)));
  }
  SyncFileContent file;
  file.ID = getFrontmatterString(fm, "id");
  file.TaskID = getFrontmatterString(fm, "task_id");
  if (!file.TaskID.empty()) {
    file.NoteTitle = getFrontmatterString(fm, "title");
    if (file.NoteTitle.empty()) file.NoteTitle = DeriveNoteTitle(body);
    file.NoteContent = toApp(body);
    return file;
  }
  ParsedTask& task = file.Task;
  task.Title = getFrontmatterString(fm, "title");
  if (task.Title.empty()) task.Title = titleFromBody(body);
  if (task.Title.empty()) task.Title = NormalizeFilename(stemOf(name), 100);
  task.Description = toApp(body);
  task.Status = getFrontmatterString(fm, "status");
  if (task.Status.empty()) task.Status = "todo";
  task.Tags = getFrontmatterStrings(fm, "tags");
  task.Deadline = getFrontmatterString(fm, "deadline");
  return file;
}

util::Result<FlatFileScanResult> ScanFlatFiles(const std::string& dir, Millis watermark, const WarnFn& warn) {
  auto entries = ListDir(dir);
  if (!entries) return std::unexpected(entries.error());
  return ScanFlatFiles(dir, *entries, watermark, warn);
}

Classification ClassifyScanResults(FlatFileScanResult scan, const TaskFilenameMap& taskFiles) {
  Classification out;
  // Each task's known notes, by their place in the scan: a note is copied
  // only into the change that carries it.
  std::unordered_map<std::string_view, std::vector<std::size_t>> notesByTask;
  // Where each task's change sits, and which notes it already carries.
  std::unordered_map<std::string, std::size_t> changeOf;
  std::unordered_set<std::string> notesAttached;
  for (std::size_t i = 0; i < scan.Notes.size(); ++i) {
    if (!scan.Notes[i].NoteID.empty()) notesByTask[scan.Notes[i].TaskID].push_back(i);
  }
  for (auto& file : scan.Tasks) {
    if (file.TaskID.empty()) {
      out.NewTasks.push_back({std::move(file.Filename), std::move(file.Task), file.Mtime});
      continue;
    }
    LocalChange change{file.TaskID, std::move(file.Filename), std::move(file.Task), {}, file.Mtime};
    if (auto it = notesByTask.find(file.TaskID); it != notesByTask.end()) {
      change.Notes.reserve(it->second.size());
      for (std::size_t i : it->second) {
        const auto& note = scan.Notes[i];
        change.Notes.push_back({note.NoteID, note.Content, note.Filename, note.Mtime});
        notesAttached.insert(file.TaskID + "/" + note.NoteID);
      }
    }
    changeOf.emplace(file.TaskID, out.LocalChanges.size());
    out.LocalChanges.push_back(std::move(change));
  }
  // From here each note is taken once, so it is moved.
  for (auto& note : scan.Notes) {
    if (note.NoteID.empty()) {
      out.NewNotes.push_back(
          {std::move(note.Filename), note.TaskID, std::move(note.Title), std::move(note.Content), note.Mtime});
      continue;
    }
    std::string attached = note.TaskID + "/" + note.NoteID;
    if (auto at = changeOf.find(note.TaskID); at != changeOf.end()) {
      // Notes of changed task files were attached above; a note-only change
      // gathers its notes here.
      if (notesAttached.insert(std::move(attached)).second) {
        out.LocalChanges[at->second].Notes.push_back(
            {std::move(note.NoteID), std::move(note.Content), std::move(note.Filename), note.Mtime});
      }
      continue;
    }
    auto file = taskFiles.find(note.TaskID);
    changeOf.emplace(note.TaskID, out.LocalChanges.size());
    notesAttached.insert(std::move(attached));
    out.LocalChanges.push_back(
        {note.TaskID, file != taskFiles.end() ? file->second : std::string(), ParsedTask{},
         {ParsedNote{std::move(note.NoteID), std::move(note.Content), std::move(note.Filename), note.Mtime}},
         note.Mtime});
  }
  for (auto& name : scan.Unknowns) out.Skipped.push_back({std::move(name), "unknown", ""});
  return out;
}

}  // namespace qvsync
