#include "migrate/migrate_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "api/client.h"
#include "api/wire.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"

namespace migrate {
namespace {

// Records of runs stopped mid-creation: a handful, never near this.
constexpr std::size_t kMaxJournalBytes = 16u << 20;

struct fileRecords {
  std::vector<createJournal::entry> entries;  // of every target
  std::optional<std::string> damage;
};

// The records the file holds. Read through the reply parser, so that its
// nesting is bounded like a reply's: the file is ours, but anything may have
// been left there.
fileRecords readRecords(const std::string& path) {
  fileRecords records;
  auto text = fileio::ReadRegularFile(path, kMaxJournalBytes);
  if (!text) {
    if (text.error().err != ENOENT) records.damage = text.error().reason;
    return records;
  }
  auto parsed = api::wire::parse(*text);
  if (!parsed) {
    records.damage = parsed.error().message;
    return records;
  }
  if (!parsed->is_array()) {
    records.damage = "it is not a list of records";
    return records;
  }
  for (const auto& item : *parsed) {
    if (!item.is_object()) continue;
    auto text = [&](const char* key) {
      auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    createJournal::entry e{text("target"), text("key"),  text("kind"),   text("source_id"),
                           text("sent"),   text("since"), text("copy_id")};
    // Earlier releases wrote no such key: their records prove no confirm.
    auto confirmed = item.find("confirmed");
    e.confirmed = confirmed != item.end() && confirmed->is_boolean() && confirmed->get<bool>() && !e.copyID.empty();
    // A record without the request it stands for cannot be matched to a
    // copy by more than a name, so it is not kept.
    if (e.target.empty() || e.kind.empty() || e.sourceID.empty() || e.sent.empty()) continue;
    records.entries.push_back(std::move(e));
  }
  return records;
}

std::string recordsText(const std::vector<createJournal::entry>& entries) {
  api::wire::Json list = api::wire::Json::array();
  for (const createJournal::entry& e : entries) {
    list.push_back({{"target", e.target},
                    {"key", e.key},
                    {"kind", e.kind},
                    {"source_id", e.sourceID},
                    {"sent", e.sent},
                    {"since", e.since},
                    {"copy_id", e.copyID},
                    {"confirmed", e.confirmed}});
  }
  return list.dump(2, ' ', false, api::wire::Json::error_handler_t::replace) + "\n";
}

// An exclusive lock on a file beside the journal, held while one run reads,
// changes and writes it: the journal itself is replaced by every write, so
// it cannot carry the lock. Another run holds it only for one write, so the
// wait is said and bounded.
class journalLock {
 public:
  static util::Result<journalLock> take(const std::string& path, std::chrono::milliseconds wait,
                                        const std::function<void()>& waiting) {
    const std::string lockPath = path + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(fileio::SysError("open", lockPath, errno));
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    bool said = false;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (err != EWOULDBLOCK) {
        ::close(fd);
        return std::unexpected(fileio::SysError("lock", lockPath, err));
      }
      if (!said && waiting) waiting();
      said = true;
      if (std::chrono::steady_clock::now() >= giveUp) {
        ::close(fd);
        return util::fail(fmt::format("the migrate journal {} stayed locked by another run for {} s", path,
                                      std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return journalLock(fd);
  }
  journalLock(journalLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  journalLock& operator=(journalLock&&) = delete;
  ~journalLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }

 private:
  explicit journalLock(int fd) : fd_(fd) {}
  int fd_;
};

// Earlier releases wrote the address as ServerAddress spells it, every
// loopback host as "loopback": a name nothing resolves, read as the loopback
// address it stands for.
std::string formerAddress(std::string_view address) {
  std::string spelled = api::ServerAddress(address);
  constexpr std::string_view kLoopback = "://loopback:";
  if (auto at = spelled.find(kLoopback); at != std::string::npos) {
    spelled.replace(at, kLoopback.size(), "://127.0.0.1:");
  }
  return spelled;
}

}  // namespace

createJournal::claim createJournal::claimOn(const entry& e) {
  // The address as written names its server by today's rule, whatever key
  // the writing run gave it: a key an earlier build shared between two
  // servers only points here.
  if (!e.key.empty()) {
    if (api::ServerIdentity(e.target) == identity_) return claim::proven;
    return e.key == identity_ ? claim::former : claim::none;
  }
  // A record of an earlier release names no key. Its address proves it
  // this target's, unless that release wrote it as "loopback", the one
  // spelling it gave every loopback host and name alike; and that release,
  // having asked DNS, took it for this target's when the two shared an
  // answer, which proves nothing either.
  const std::string address = formerAddress(e.target);
  if (api::ServerIdentity(address) == identity_) {
    return address == api::ServerAddress(e.target) ? claim::proven : claim::former;
  }
  auto keysOf = [&](const std::string& spelled) -> const std::vector<std::string>& {
    auto known = formerKeys_.find(spelled);
    if (known == formerKeys_.end()) known = formerKeys_.emplace(spelled, api::FormerServerIdentities(spelled)).first;
    return known->second;
  };
  const std::vector<std::string>& theirs = keysOf(address);
  const std::vector<std::string>& mine = keysOf(formerAddress(target_));
  const bool shared =
      std::ranges::any_of(theirs, [&](const std::string& key) { return std::ranges::find(mine, key) != mine.end(); });
  return shared ? claim::former : claim::none;
}

bool createJournal::proven(const entry& e) { return claimOn(e) == claim::proven; }

createJournal createJournal::open(std::string path, std::string_view target) {
  createJournal journal;
  journal.path_ = std::move(path);
  journal.target_ = std::string(target);
  journal.identity_ = api::ServerIdentity(target);
  fileRecords records = readRecords(journal.path_);
  journal.damage_ = std::move(records.damage);
  for (entry& e : records.entries) {
    const claim c = journal.claimOn(e);
    if (c == claim::none) continue;
    // A confirm seen on a server that only shares a former key with this
    // one proves nothing here.
    if (c != claim::proven) e.confirmed = false;
    journal.entries_.push_back({std::move(e), c == claim::proven});
  }
  return journal;
}

void createJournal::setTargetClock(const api::Time& now) {
  since_ = api::Time::FromUTC(now.utcSeconds() - std::chrono::seconds(kClockMarginSeconds)).Format();
}

std::optional<createJournal::entry> createJournal::pending(std::string_view kind, std::string_view sourceID) const {
  // This target's own record first: one only shared through a former key
  // may be another server's.
  const held* found = nullptr;
  for (const held& h : entries_) {
    if (h.record.kind != kind || h.record.sourceID != sourceID) continue;
    if (h.proven) return h.record;
    if (found == nullptr) found = &h;
  }
  if (found == nullptr) return std::nullopt;
  return found->record;
}

template <typename Change>
util::Status createJournal::update(Change change) {
  auto lock = journalLock::take(path_, lockWait_, lockWaitSaid_);
  if (!lock) return std::unexpected(lock.error());
  // Records written since this run read the file (another run's, to another
  // target) stay. A damaged file has none left to keep.
  std::vector<entry> entries = readRecords(path_).entries;
  change(entries);
  return fileio::WriteFileAtomic(path_, recordsText(entries));
}

util::Status createJournal::begin(std::string_view kind, std::string_view sourceID, std::string_view sent) {
  entry made{target_, identity_, std::string(kind), std::string(sourceID), std::string(sent), since_, {}};
  auto replaced = [&](const held& h) { return h.proven && h.record.kind == kind && h.record.sourceID == sourceID; };
  std::erase_if(entries_, replaced);
  entries_.push_back({made, true});
  return update([&](std::vector<entry>& entries) {
    std::erase_if(entries, [&](const entry& e) { return e.kind == kind && e.sourceID == sourceID && proven(e); });
    entries.push_back(made);
  });
}

util::Status createJournal::created(std::string_view kind, std::string_view sourceID, std::string_view copyID) {
  for (held& h : entries_) {
    if (h.proven && h.record.kind == kind && h.record.sourceID == sourceID) h.record.copyID = copyID;
  }
  return update([&](std::vector<entry>& entries) {
    for (entry& e : entries) {
      if (e.kind == kind && e.sourceID == sourceID && proven(e)) e.copyID = copyID;
    }
  });
}

util::Status createJournal::confirmed(std::string_view kind, std::string_view sourceID, std::string_view copyID) {
  auto named = [&](const entry& e) { return e.kind == kind && e.sourceID == sourceID && e.copyID == copyID; };
  for (held& h : entries_) {
    if (h.proven && named(h.record)) h.record.confirmed = true;
  }
  return update([&](std::vector<entry>& entries) {
    for (entry& e : entries) {
      if (named(e) && proven(e)) e.confirmed = true;
    }
  });
}

// Only this target's own records go: one shared through a former key stays
// for its own server's run, which may still find its copy there.
util::Status createJournal::settle(std::string_view kind, std::string_view sourceID) {
  const std::size_t before = entries_.size();
  std::erase_if(entries_,
                [&](const held& h) { return h.proven && h.record.kind == kind && h.record.sourceID == sourceID; });
  if (entries_.size() == before) return {};
  return update([&](std::vector<entry>& entries) {
    std::erase_if(entries, [&](const entry& e) { return e.kind == kind && e.sourceID == sourceID && proven(e); });
  });
}

}  // namespace migrate
