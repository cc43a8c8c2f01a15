// Creations that may have reached a target without their marker. The create
// requests of tasks, boards and saved queries cannot carry a copy's
// `source_id`, which follows in a request of its own, and a resource carries
// it only once its bytes are confirmed; a run stopped in between leaves a
// copy that no marker names. So each creation is put on record, and flushed,
// before it is sent, with the request exactly as sent; the copy's ID joins
// the record once the reply names it, and the record is taken off once the
// copy carries its marker. The next run looks for the copy such a record
// names instead of creating the record again.
//
// One file serves every target and every run: each change re-reads it under
// a lock and writes it back whole, so runs to other targets keep theirs. A
// target is known by its server identity (api::ServerIdentity), so records
// written under any spelling of its address are its. A record that earlier
// versions keyed so that it may be another server's (every loopback
// address as one, or two names with one DNS answer) is found and may lead to
// a copy by what it sent, but a run never takes off or replaces a record it
// cannot prove its target's: that record waits for its own server's run.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/time.h"
#include "util/result.h"

namespace migrate {

class createJournal {
 public:
  struct entry {
    std::string target;    // the target's address as written
    std::string key;       // its server identity; "" in records of earlier releases
    std::string kind;      // "tasks", "boards", "saved-queries", "resources"
    std::string sourceID;
    std::string sent;      // the create request's JSON body, as sent
    std::string since;     // RFC 3339 on the target's clock, before the request; "" when unknown
    std::string copyID;    // the copy's ID, once the create's reply named it
    // This client saw the copy's confirm answered with success (resources
    // only): proof that the target took its bytes, whatever word its state
    // reads back with. Never set in records of earlier releases, nor in one
    // not proven this target's.
    bool confirmed = false;
  };

  // How far before the target's reported time a record's `since` is put: its
  // clock is read in whole seconds and some time before the create.
  static constexpr std::int64_t kClockMarginSeconds = 10;

  // How long a change waits for another run (to another target) to finish
  // writing the file before it fails: long enough for any write, short
  // enough that a run stuck holding the lock cannot stall this one forever.
  static constexpr std::chrono::seconds kDefaultLockWait{60};

  // The journal kept at `path` for creations on `target` (any spelling of
  // the address: it is compared as a server). A missing file reads as empty; a file
  // that cannot be read as a journal also does, and `damage()` says why.
  static createJournal open(std::string path, std::string_view target);

  // Why the file could not be read, when it could not: the records it held
  // are lost, so copies a stopped run left unmarked may be made again.
  const std::optional<std::string>& damage() const { return damage_; }

  // The target's time as it last said it (its `Date`); records begun after
  // this are dated by it, less the margin. Without it records carry no time.
  void setTargetClock(const api::Time& now);

  // The record of a creation of `sourceID` of `kind` on this target, when an
  // earlier run left one; a record proven this target's before one that may
  // be another server's.
  std::optional<entry> pending(std::string_view kind, std::string_view sourceID) const;
  // Puts a creation on record, with the request body as it will be sent,
  // and writes the file before the request goes.
  util::Status begin(std::string_view kind, std::string_view sourceID, std::string_view sent);
  // Adds the ID of the copy the create's reply named.
  util::Status created(std::string_view kind, std::string_view sourceID, std::string_view copyID);
  // Notes that the confirm of the copy `copyID` was answered with success,
  // and writes the file before the next step is sent.
  util::Status confirmed(std::string_view kind, std::string_view sourceID, std::string_view copyID);
  // Takes the record off once the copy carries its marker; a record not
  // proven this target's stays.
  util::Status settle(std::string_view kind, std::string_view sourceID);

  // Called once when a change finds the file locked by another run, before
  // it waits for at most `wait`.
  void onLockWait(std::function<void()> said, std::chrono::milliseconds wait = kDefaultLockWait) {
    lockWaitSaid_ = std::move(said);
    lockWait_ = wait;
  }

 private:
  // Re-reads the file under the lock, applies `change` to its records and
  // writes them back.
  template <typename Change>
  util::Status update(Change change);
  // How a record is this journal's target's: proven by its address (any
  // spelling of it), only through a key another server may share (a key
  // earlier versions gave every address of this machine, or what an earlier
  // release's DNS answer made of two names), or not at all.
  enum class claim { none, former, proven };
  claim claimOn(const entry& e);
  bool proven(const entry& e);

  std::string path_;
  std::string target_;    // the address as this run writes it
  std::string identity_;  // the server it names
  // The keys earlier releases may have given each address met in their
  // records, resolved once.
  std::map<std::string, std::vector<std::string>, std::less<>> formerKeys_;
  std::function<void()> lockWaitSaid_;
  std::chrono::milliseconds lockWait_ = kDefaultLockWait;
  std::string since_;
  struct held {
    entry record;
    bool proven;  // else only shared through a former key
  };
  std::vector<held> entries_;  // this target's, as the run began
  std::optional<std::string> damage_;
};

}  // namespace migrate
