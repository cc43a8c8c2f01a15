#include "sync/state.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "fileio/atomic_write.h"
#include "sync/fs.h"

namespace qvsync {

Version VersionOf(const api::Time& t) {
  if (!t) return 0;
  return static_cast<Version>(t.utcSeconds().time_since_epoch().count()) * 1000000000 + t.nanos();
}

void SyncState::know(const std::string& taskID, Version version) {
  if (version <= Floor) return;
  auto [it, inserted] = Known.emplace(taskID, version);
  if (!inserted) it->second = std::max(it->second, version);
}

bool SyncState::isKnown(const std::string& taskID, Version version) const {
  auto it = Known.find(taskID);
  return it != Known.end() && version <= it->second;
}

void SyncState::forgetUpTo(Version since) {
  std::erase_if(Known, [&](const auto& entry) { return entry.second <= since; });
}

SyncState ReadSyncState(const std::string& dir) {
  SyncState state;
  auto content = ReadFileIfExists(JoinPath(dir, kStateFile));
  if (!content || !*content) return state;
  state.Saved = **content;
  auto json = nlohmann::json::parse(**content, nullptr, false);
  if (!json.is_object()) return state;
  if (auto known = json.find("known"); known != json.end() && known->is_object()) {
    for (const auto& [id, version] : known->items()) {
      if (version.is_number_integer()) state.Known[id] = version.get<Version>();
    }
  }
  if (auto gone = json.find("gone"); gone != json.end() && gone->is_array()) {
    for (const auto& id : *gone) {
      if (id.is_string()) state.Gone.insert(id.get<std::string>());
    }
  }
  if (auto creating = json.find("creating"); creating != json.end() && creating->is_array()) {
    for (const auto& entry : *creating) {
      if (!entry.is_object()) continue;
      auto text = [&](const char* key) {
        auto it = entry.find(key);
        return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      PendingCreate pending{text("file"), text("title"), text("since")};
      if (!pending.File.empty() && !pending.Since.empty()) state.Creating.push_back(std::move(pending));
    }
  }
  return state;
}

util::Status WriteSyncState(const std::string& dir, SyncState& state) {
  if (state.Saved.empty() && state.Known.empty() && state.Creating.empty() && state.Gone.empty()) return {};
  nlohmann::json known = nlohmann::json::object();
  for (const auto& [id, version] : state.Known) known[id] = version;
  nlohmann::json creating = nlohmann::json::array();
  for (const auto& c : state.Creating) creating.push_back({{"file", c.File}, {"title", c.Title}, {"since", c.Since}});
  nlohmann::json json = {{"known", known}, {"creating", creating}};
  if (!state.Gone.empty()) json["gone"] = state.Gone;
  std::string text = json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text == state.Saved) return {};
  // Flushed to disk before the rename: a pending creation must be on record
  // before its request leaves.
  if (auto written = fileio::WriteFileAtomic(JoinPath(dir, kStateFile), text, 0644); !written) return written;
  state.Saved = std::move(text);
  return {};
}

}  // namespace qvsync
