// What `sync resource` keeps on this machine for one local folder and one
// target (the service and the remote folder): the lock that lets one run at a
// time upload the folder there, and the uploads the service confirmed whose
// "synced" mark could not be written. Such an upload needs only its mark:
// the next run writes it, without sending or downloading the file again.
// Both live in qv's configuration folder, under "uploads/", named by a
// digest of the folder and target. They are a guard, not a condition of the
// upload: where they cannot be kept (no writable configuration folder) a run
// goes on unguarded and says so.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/lock_file.h"
#include "util/result.h"

namespace upload {

// A confirmed upload still to be marked, with the values its mark records:
// noted once the service confirmed it to this client (a confirm answered
// with success, or a refused repeat of one the record's state reads back as
// complete), before the mark is sent, so that it stands as that proof until
// the mark is written.
struct PendingMark {
  std::string id;
  std::string folder;        // the remote folder it was uploaded to
  std::string relativePath;  // the local file, for the line that mentions it
  std::string sha256;
  std::int64_t mtime = 0;
  std::int64_t size = 0;
  // Found only in the journal of a former name another server may share:
  // it may be that server's, so it leaves that journal only once this run
  // has written its mark (settle), and is otherwise left for that server.
  bool shared = false;
};

class RunState {
 public:
  // Takes the lock of `folder` (resolved to its real path when it exists)
  // and `target` without waiting, and reads the marks still to be written,
  // with those noted under `formerTargets` (how earlier versions named the
  // same target, and no other), which move to the journal of `target`, and
  // those noted under `sharedFormerTargets` (names earlier versions may have
  // given another server too), which stay where they are. The locks under
  // the former names are taken too, since a run of an earlier version may
  // still be going. Fails only when another run holds one of them
  // ("another sync resource of <folder> to this target is already running";
  // under a shared name, one that may be another server's, it says the run
  // may be to that server). State that cannot be kept, and a journal that
  // cannot be read, are said in `warning`; the run then goes on without
  // them.
  static util::Result<std::unique_ptr<RunState>> Open(const std::string& folder, const std::string& target,
                                                      const std::vector<std::string>& formerTargets = {},
                                                      const std::vector<std::string>& sharedFormerTargets = {});

  // The target's own marks, then the shared ones not among them.
  std::vector<PendingMark> pending() const;
  // Whether the target's own journal notes that this client saw the confirm
  // of record `id`, holding these bytes, answered with success. A shared
  // note may be another server's and proves nothing here.
  bool notesConfirmed(const std::string& id, const std::string& sha256, std::int64_t size) const;
  // Adds or drops one upload of the target's own journal, and replaces the
  // journal on disk at once; without a journal, remember fails and says why.
  // Uploads noted at the same time share one write of the journal.
  util::Status remember(const PendingMark& mark);
  util::Status forget(const std::string& id);
  // Drops one upload whose mark is written: the journal on disk loses it
  // with its next write, or at flush. Until then it notes a mark that is
  // written, which the next run only finds written.
  void forgetLater(const std::string& id);
  // Writes the journal when it lacks a change made since its last write.
  util::Status flush();
  // This run wrote the mark: it leaves the target's own journal (a shared
  // one aside) and every shared journal that notes the very same mark; a
  // shared journal left with none goes.
  util::Status settle(const PendingMark& mark);

  std::string warning;

 private:
  RunState(std::vector<fileio::FileLock> locks, std::string journal)
      : locks_(std::move(locks)), journal_(std::move(journal)) {}
  // Writes the journal once it holds every change made so far; called with
  // `lock` held on mu_, which it lets go while it writes.
  util::Status save(std::unique_lock<std::mutex>& lock);
  // The marks of the journal at `path` (an absent one holds none); nothing
  // when it cannot be read, which is said in `warning` with what follows
  // (`then`).
  std::optional<std::vector<PendingMark>> read(const std::string& path, std::string_view then);

  std::vector<fileio::FileLock> locks_;  // none: runs are not guarded
  std::string journal_;  // empty: no state is kept
  std::string unkept_;   // why, then
  mutable std::mutex mu_;
  std::vector<PendingMark> marks_;
  // Changes made to marks_, and how many of them the file holds: a write
  // under way carries every change made before it began.
  std::uint64_t changes_ = 0;
  std::uint64_t written_ = 0;
  bool writing_ = false;
  std::condition_variable wrote_;
  struct SharedJournal {
    std::string path;
    std::vector<PendingMark> marks;
  };
  std::vector<SharedJournal> shared_;
};

}  // namespace upload
