// What `sync resource` keeps on this machine for one local folder and one
// target (the service and the remote folder): the lock that lets one run at a
// time upload the folder there, and the uploads the service confirmed whose
// "synced" mark could not be written. Such an upload needs only its mark:
// the next run writes it, without sending or downloading the file again.
// Both live in qv's configuration folder, under "uploads/", named by a
// digest of the folder and target.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fileio/lock_file.h"
#include "util/result.h"

namespace upload {

// A confirmed upload still to be marked, with the values its mark records.
struct PendingMark {
  std::string id;
  std::string folder;        // the remote folder it was uploaded to
  std::string relativePath;  // the local file, for the line that mentions it
  std::string sha256;
  std::int64_t mtime = 0;
  std::int64_t size = 0;
};

class RunState {
 public:
  // Takes the lock of `folder` (resolved to its real path when it exists)
  // and `target` without waiting, and reads the marks still to be written.
  // Fails when another run holds the lock ("another sync resource of <folder>
  // to this target is already running") or the state cannot be kept. A
  // journal that cannot be read is said in `warning` and starts empty.
  static util::Result<std::unique_ptr<RunState>> Open(const std::string& folder, const std::string& target);

  std::vector<PendingMark> pending() const;
  // Adds or drops one upload, and replaces the journal on disk at once.
  util::Status remember(const PendingMark& mark);
  util::Status forget(const std::string& id);

  std::string warning;

 private:
  RunState(fileio::FileLock lock, std::string journal) : lock_(std::move(lock)), journal_(std::move(journal)) {}
  util::Status save() const;

  fileio::FileLock lock_;
  std::string journal_;
  mutable std::mutex mu_;
  std::vector<PendingMark> marks_;
};

}  // namespace upload
