#include "migrate/migrate_journal.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

#include "api/time.h"
#include "fileio/atomic_write.h"
#include "fileio/read_file.h"

namespace migrate {
namespace {

// Records of runs stopped mid-creation: a handful, never near this.
constexpr std::size_t kMaxJournalBytes = 16u << 20;

}  // namespace

createJournal createJournal::open(std::string path, std::string target) {
  createJournal journal;
  journal.path_ = std::move(path);
  journal.target_ = std::move(target);
  auto text = fileio::ReadRegularFile(journal.path_, kMaxJournalBytes);
  if (!text) return journal;
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (!parsed.is_array()) return journal;
  for (const auto& item : parsed) {
    if (!item.is_object()) continue;
    auto text = [&](const char* key) {
      auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    entry e{text("target"), text("source_id"), text("title"), text("since")};
    if (!e.target.empty() && !e.sourceID.empty()) journal.entries_.push_back(std::move(e));
  }
  return journal;
}

std::optional<createJournal::entry> createJournal::pending(std::string_view sourceID) const {
  auto it = std::ranges::find_if(entries_, [&](const entry& e) { return e.target == target_ && e.sourceID == sourceID; });
  if (it == entries_.end()) return std::nullopt;
  return *it;
}

util::Status createJournal::begin(std::string_view sourceID, std::string_view title) {
  std::erase_if(entries_, [&](const entry& e) { return e.target == target_ && e.sourceID == sourceID; });
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  entries_.push_back({target_, std::string(sourceID), std::string(title), api::Time::FromUTC(now).Format()});
  return save();
}

util::Status createJournal::settle(std::string_view sourceID) {
  const std::size_t before = entries_.size();
  std::erase_if(entries_, [&](const entry& e) { return e.target == target_ && e.sourceID == sourceID; });
  if (entries_.size() == before) return {};
  return save();
}

util::Status createJournal::save() const {
  nlohmann::json list = nlohmann::json::array();
  for (const entry& e : entries_) {
    list.push_back({{"target", e.target}, {"source_id", e.sourceID}, {"title", e.title}, {"since", e.since}});
  }
  return fileio::WriteFileAtomic(path_, list.dump(2) + "\n");
}

}  // namespace migrate
