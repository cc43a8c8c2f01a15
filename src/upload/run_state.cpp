#include "upload/run_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "sys/home.h"
#include "upload/resource_upload.h"

namespace upload {
namespace {

using Json = nlohmann::ordered_json;

// Far more than a journal of unwritten marks ever holds; and it is three
// levels deep, so deeper text is damage and is not handed to the parser.
constexpr std::size_t kMaxJournalBytes = 4 * 1024 * 1024;
constexpr int kMaxJournalDepth = 8;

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

std::vector<PendingMark> decodeJournal(const Json& document) {
  std::vector<PendingMark> marks;
  if (!document.is_object() || !document.contains("marks") || !document["marks"].is_array()) {
    throw std::runtime_error("no list of marks");
  }
  for (const Json& entry : document["marks"]) {
    PendingMark mark;
    mark.id = entry.at("id").get<std::string>();
    mark.folder = entry.at("folder").get<std::string>();
    mark.relativePath = entry.at("path").get<std::string>();
    mark.sha256 = entry.at("sha256").get<std::string>();
    mark.mtime = entry.at("mtime").get<std::int64_t>();
    mark.size = entry.at("size").get<std::int64_t>();
    if (mark.id.empty()) throw std::runtime_error("a mark without an ID");
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace

util::Result<std::unique_ptr<RunState>> RunState::Open(const std::string& folder, const std::string& target) {
  auto config = sys::ConfigDir();
  if (!config) return util::wrap("failed to keep the upload state", config.error());
  const std::string dir = *config + "/uploads";
  if (auto made = makePrivateDir(dir); !made) return util::wrap("failed to keep the upload state", made.error());
  auto digest = sha256Of(folderKey(folder) + "\n" + target);
  if (!digest) return util::wrap("failed to keep the upload state", digest.error());
  const std::string base = dir + "/" + digest->substr(0, 32);

  auto lock = fileio::FileLock::TryAcquire(base + ".lock");
  if (!lock) return util::wrap("failed to lock the folder", lock.error());
  if (!*lock) {
    return util::fail(fmt::format("another sync resource of {} to this target is already running", folder));
  }
  std::unique_ptr<RunState> state(new RunState(std::move(**lock), base + ".pending.json"));

  auto text = fileio::ReadRegularFile(state->journal_, kMaxJournalBytes);
  if (!text) {
    if (text.error().err != ENOENT) {
      state->warning = fmt::format("the journal of unwritten marks {} cannot be read ({}); it starts afresh",
                                   state->journal_, text.error().reason);
    }
    return state;
  }
  try {
    if (nestedDeeperThan(*text, kMaxJournalDepth)) throw std::runtime_error("nested too deep");
    state->marks_ = decodeJournal(Json::parse(*text));
  } catch (const std::exception& e) {
    state->warning = fmt::format("the journal of unwritten marks {} is damaged ({}); it starts afresh",
                                 state->journal_, e.what());
  }
  return state;
}

std::vector<PendingMark> RunState::pending() const {
  std::lock_guard lock(mu_);
  return marks_;
}

util::Status RunState::remember(const PendingMark& mark) {
  std::lock_guard lock(mu_);
  std::erase_if(marks_, [&](const PendingMark& m) { return m.id == mark.id; });
  marks_.push_back(mark);
  return save();
}

util::Status RunState::forget(const std::string& id) {
  std::lock_guard lock(mu_);
  if (std::erase_if(marks_, [&](const PendingMark& m) { return m.id == id; }) == 0) return {};
  return save();
}

util::Status RunState::save() const {
  Json list = Json::array();
  for (const PendingMark& mark : marks_) {
    list.push_back({{"id", mark.id},         {"folder", mark.folder}, {"path", mark.relativePath},
                    {"sha256", mark.sha256}, {"mtime", mark.mtime},   {"size", mark.size}});
  }
  // Invalid UTF-8 in a name becomes a replacement character rather than an
  // exception; the name only labels the line.
  const std::string text = Json{{"marks", list}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return fileio::WriteFileAtomic(journal_, text);
}

}  // namespace upload
