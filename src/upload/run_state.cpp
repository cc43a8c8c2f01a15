#include "upload/run_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "sys/home.h"
#include "sys/sha256.h"
#include "upload/resource_upload.h"

namespace upload {
namespace {

using Json = nlohmann::ordered_json;

// Far more than a journal of unwritten marks ever holds; and it is three
// levels deep, so deeper text is damage and is not handed to the parser.
constexpr std::size_t kMaxJournalBytes = 4 * 1024 * 1024;
constexpr int kMaxJournalDepth = 8;
constexpr std::string_view kAfresh = "it starts afresh";

bool nestedDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

util::Status makePrivateDir(const std::string& dir) {
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(fileio::SysError("mkdir", part, errno));
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::unexpected(fileio::SysError("stat", dir, errno));
  if (!S_ISDIR(info.st_mode)) return util::fail(fmt::format("mkdir {}: not a directory", dir));
  return {};
}

// The folder as one spelling: its real path when it exists, else the path as
// given (the scan then fails and says why).
std::string folderKey(const std::string& folder) {
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) != nullptr) return resolved;
  return folder;
}

// Why a journal cannot be read, in words: the parser's own texts name its
// internals, not the file's fault.
struct Damage {
  std::string reason;
};

std::vector<PendingMark> decodeJournal(const std::string& text) {
  if (nestedDeeperThan(text, kMaxJournalDepth)) throw Damage{"it is nested deeper than any journal"};
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded()) throw Damage{"it is not valid JSON"};
  if (!document.is_object() || !document.contains("marks") || !document["marks"].is_array()) {
    throw Damage{"it holds no list of marks"};
  }
  std::vector<PendingMark> marks;
  auto textOf = [](const Json& entry, const char* key) {
    auto value = entry.is_object() ? entry.find(key) : entry.end();
    if (value == entry.end() || !value->is_string()) {
      throw Damage{fmt::format("a mark has no \"{}\" text", key)};
    }
    return value->get<std::string>();
  };
  auto numberOf = [](const Json& entry, const char* key) {
    auto value = entry.find(key);
    if (value == entry.end() || !value->is_number_integer()) {
      throw Damage{fmt::format("a mark has no whole number \"{}\"", key)};
    }
    return value->get<std::int64_t>();
  };
  for (const Json& entry : document["marks"]) {
    PendingMark mark;
    mark.id = textOf(entry, "id");
    mark.folder = textOf(entry, "folder");
    mark.relativePath = textOf(entry, "path");
    mark.sha256 = textOf(entry, "sha256");
    mark.mtime = numberOf(entry, "mtime");
    mark.size = numberOf(entry, "size");
    if (mark.id.empty()) throw Damage{"a mark has no ID"};
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Whether two notes are the very same mark, whichever journal holds each.
bool sameMark(const PendingMark& a, const PendingMark& b) {
  return a.id == b.id && a.folder == b.folder && a.relativePath == b.relativePath && a.sha256 == b.sha256 &&
         a.mtime == b.mtime && a.size == b.size;
}

util::Status writeJournal(const std::string& path, const std::vector<PendingMark>& marks) {
  Json list = Json::array();
  for (const PendingMark& mark : marks) {
    list.push_back({{"id", mark.id},         {"folder", mark.folder}, {"path", mark.relativePath},
                    {"sha256", mark.sha256}, {"mtime", mark.mtime},   {"size", mark.size}});
  }
  // Invalid UTF-8 in a name becomes a replacement character rather than an
  // exception; the name only labels the line.
  const std::string text = Json{{"marks", list}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return fileio::WriteFileAtomic(path, text);
}

// Where the state of a folder and target lives, less its endings.
util::Result<std::string> stateBase(const std::string& dir, const std::string& folder, const std::string& target) {
  auto key = sys::FileKey(folderKey(folder) + "\n" + target);
  if (!key) return std::unexpected(key.error());
  return dir + "/" + *key;
}

}  // namespace

util::Result<std::unique_ptr<RunState>> RunState::Open(const std::string& folder, const std::string& target,
                                                       const std::vector<std::string>& formerTargets,
                                                       const std::vector<std::string>& sharedFormerTargets) {
  auto unguarded = [&](const util::Error& why) {
    std::unique_ptr<RunState> state(new RunState({}, ""));
    state->unkept_ = why.message;
    state->warning = fmt::format("the upload state cannot be kept ({}); runs of {} to this target are not guarded "
                                 "against one another",
                                 why.message, folder);
    return state;
  };
  auto config = sys::ConfigDir();
  if (!config) return unguarded(config.error());
  const std::string dir = *config + "/uploads";
  if (auto made = makePrivateDir(dir); !made) return unguarded(made.error());
  auto base = stateBase(dir, folder, target);
  if (!base) return unguarded(base.error());
  std::vector<std::string> formerBases;
  std::vector<std::string> sharedBases;
  for (auto [names, bases] : {std::pair{&formerTargets, &formerBases}, std::pair{&sharedFormerTargets, &sharedBases}}) {
    for (const std::string& former : *names) {
      auto formerBase = stateBase(dir, folder, former);
      if (formerBase && *formerBase != *base && std::ranges::find(formerBases, *formerBase) == formerBases.end() &&
          std::ranges::find(sharedBases, *formerBase) == sharedBases.end()) {
        bases->push_back(std::move(*formerBase));
      }
    }
  }

  // A run of an earlier version may still be going: it holds the lock under
  // its own name for the target, which is taken too.
  std::vector<fileio::FileLock> locks;
  std::vector<std::string> lockBases{*base};
  lockBases.insert(lockBases.end(), formerBases.begin(), formerBases.end());
  lockBases.insert(lockBases.end(), sharedBases.begin(), sharedBases.end());
  for (const std::string& lockBase : lockBases) {
    auto lock = fileio::FileLock::TryAcquire(lockBase + ".lock");
    if (!lock) return unguarded(lock.error());
    if (!*lock) {
      // A lock under a name another server may share says only that a run
      // to one of them is going, not that it is to this target.
      if (std::ranges::find(sharedBases, lockBase) != sharedBases.end()) {
        return util::fail(fmt::format(
            "another sync resource of {} is already running, to this target or to another server that the last "
            "release's lock does not tell apart from it (another server on this machine, or another name at its "
            "address)",
            folder));
      }
      return util::fail(fmt::format("another sync resource of {} to this target is already running", folder));
    }
    locks.push_back(std::move(**lock));
  }
  std::unique_ptr<RunState> state(new RunState(std::move(locks), *base + ".pending.json"));
  auto merge = [](std::vector<PendingMark>& into, std::vector<PendingMark> marks) {
    for (PendingMark& mark : marks) {
      std::erase_if(into, [&](const PendingMark& m) { return m.id == mark.id; });
      into.push_back(std::move(mark));
    }
  };
  merge(state->marks_, state->read(state->journal_, kAfresh).value_or(std::vector<PendingMark>{}));
  // Marks noted under the target's former names are this target's: they move
  // here, and each former journal goes once they are saved with these.
  for (const std::string& formerBase : formerBases) {
    const std::string formerJournal = formerBase + ".pending.json";
    const std::size_t before = state->marks_.size();
    merge(state->marks_, state->read(formerJournal, kAfresh).value_or(std::vector<PendingMark>{}));
    if (state->marks_.size() == before || writeJournal(state->journal_, state->marks_)) {
      (void)::unlink(formerJournal.c_str());
    }
  }
  // Marks under a name another server may share stay in their journal: a
  // run proves one this target's only by writing its mark. A journal that
  // cannot be read is left as it is, since it may be that server's.
  for (const std::string& sharedBase : sharedBases) {
    SharedJournal journal{sharedBase + ".pending.json", {}};
    auto marks = state->read(journal.path, "it is left as it is");
    if (!marks) continue;
    merge(journal.marks, std::move(*marks));
    if (journal.marks.empty()) {
      (void)::unlink(journal.path.c_str());
    } else {
      state->shared_.push_back(std::move(journal));
    }
  }
  return state;
}

std::optional<std::vector<PendingMark>> RunState::read(const std::string& path, std::string_view then) {
  auto text = fileio::ReadRegularFile(path, kMaxJournalBytes);
  std::string damage;
  if (!text) {
    if (text.error().err == ENOENT) return std::vector<PendingMark>{};
    damage = fmt::format("the journal of unwritten marks {} cannot be read ({}); {}", path, text.error().reason, then);
  } else {
    try {
      return decodeJournal(*text);
    } catch (const Damage& d) {
      damage = fmt::format("the journal of unwritten marks {} is damaged: {}; {}", path, d.reason, then);
    }
  }
  warning += (warning.empty() ? "" : "; ") + damage;
  return std::nullopt;
}

std::vector<PendingMark> RunState::pending() const {
  std::lock_guard lock(mu_);
  std::vector<PendingMark> all = marks_;
  for (const SharedJournal& journal : shared_) {
    for (PendingMark mark : journal.marks) {
      if (std::ranges::any_of(all, [&](const PendingMark& m) { return sameMark(m, mark); })) continue;
      mark.shared = true;
      all.push_back(std::move(mark));
    }
  }
  return all;
}

bool RunState::notesConfirmed(const std::string& id, const std::string& sha256, std::int64_t size) const {
  std::lock_guard lock(mu_);
  return std::ranges::any_of(
      marks_, [&](const PendingMark& m) { return m.id == id && m.sha256 == sha256 && m.size == size; });
}

util::Status RunState::remember(const PendingMark& mark) {
  std::unique_lock lock(mu_);
  if (journal_.empty()) return util::fail(fmt::format("the upload state cannot be kept: {}", unkept_));
  std::erase_if(marks_, [&](const PendingMark& m) { return m.id == mark.id; });
  marks_.push_back(mark);
  ++changes_;
  return save(lock);
}

util::Status RunState::forget(const std::string& id) {
  std::unique_lock lock(mu_);
  if (journal_.empty()) return {};
  if (std::erase_if(marks_, [&](const PendingMark& m) { return m.id == id; }) == 0) return {};
  ++changes_;
  return save(lock);
}

void RunState::forgetLater(const std::string& id) {
  std::lock_guard lock(mu_);
  if (journal_.empty()) return;
  if (std::erase_if(marks_, [&](const PendingMark& m) { return m.id == id; }) > 0) ++changes_;
}

util::Status RunState::flush() {
  std::unique_lock lock(mu_);
  if (journal_.empty()) return {};
  return save(lock);
}

util::Status RunState::settle(const PendingMark& mark) {
  std::unique_lock lock(mu_);
  util::Status status;
  if (!mark.shared && !journal_.empty() &&
      std::erase_if(marks_, [&](const PendingMark& m) { return m.id == mark.id; }) > 0) {
    ++changes_;
    status = save(lock);
  }
  for (SharedJournal& journal : shared_) {
    if (std::erase_if(journal.marks, [&](const PendingMark& m) { return sameMark(m, mark); }) == 0) continue;
    util::Status kept;
    if (!journal.marks.empty()) {
      kept = writeJournal(journal.path, journal.marks);
    } else if (::unlink(journal.path.c_str()) != 0 && errno != ENOENT) {
      kept = std::unexpected(fileio::SysError("unlink", journal.path, errno));
    }
    if (!kept && status) status = std::move(kept);
  }
  return status;
}

// Uploads that confirm at the same time each wait for their note to be on
// disk: one write carries every note made before it began, so they share
// it rather than queue for one write each.
util::Status RunState::save(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t wanted = changes_;
  while (written_ < wanted) {
    if (writing_) {
      wrote_.wait(lock);
      continue;
    }
    writing_ = true;
    const std::uint64_t carried = changes_;
    const std::vector<PendingMark> marks = marks_;
    lock.unlock();
    util::Status written = writeJournal(journal_, marks);
    lock.lock();
    writing_ = false;
    if (written) written_ = std::max(written_, carried);
    wrote_.notify_all();
    if (!written) return written;
  }
  return {};
}

}  // namespace upload
