// The pieces of the resource uploads (`sync resource` for a folder, `upload
// resource` for one file) that decide what is sent where: sizes and name
// patterns of the filter, the folder scan, the content digest, the remote
// folder of a file and the change test against what the service recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "api/resource.h"
#include "sys/sha256.h"
#include "util/result.h"

namespace upload {

// "10", "1kb", "1.5GB": a size with an optional unit B, KB, MB or GB
// (1024-based, any letter case), cut to whole bytes.
util::Result<std::int64_t> parseSize(std::string_view text);

// Whether `name` matches the shell pattern as a whole: "*" is any run of
// characters but "/", "?" one such character, "[a-z]" and "[^a-z]" classes,
// "\" escapes the next character. A malformed pattern is an error.
util::Result<bool> globMatch(std::string_view pattern, std::string_view name);

struct SyncFilter {
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  std::int64_t minSize = -1;  // -1: not set
  std::int64_t maxSize = -1;
};

// Exclude patterns first, then include patterns (when any), then the
// inclusive size bounds. A malformed pattern matches nothing.
bool matchesFilter(std::string_view name, std::int64_t size, const SyncFilter& filter);

struct LocalFile {
  std::string relativePath;  // below the scanned folder, "/"-separated
  std::string absPath;
  std::int64_t size = 0;
  std::int64_t modTime = 0;  // whole seconds since the epoch
  // Which file the scan found, so a later open can tell it is still that one.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct ScanResult {
  std::vector<LocalFile> files;  // in lexical walk order
  int excluded = 0;
  // Entries that are neither folders nor regular files (symbolic links,
  // FIFOs, sockets, devices), with what they are: never uploaded.
  std::vector<std::pair<std::string, std::string>> skipped;
};

// Walks the folder depth first in lexical order. Names starting with "."
// are left out, with everything below them.
util::Result<ScanResult> scanLocalDir(const std::string& folder, const SyncFilter& filter);

// Lower-case hexadecimal SHA-256 of the file's content, read in blocks.
util::Result<std::string> computeSHA256(const std::string& path);

// A scanned file opened for reading, closed when this goes.
class ScannedFile {
 public:
  explicit ScannedFile(int fd) : fd_(fd) {}
  ScannedFile(ScannedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScannedFile& operator=(ScannedFile&&) = delete;
  ~ScannedFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens a file the scan listed without following a link, and only when it
// is still the file the scan found (same device, inode and size): a name
// that changed hands since, to a link or another file, is refused before a
// byte is read through it.
util::Result<ScannedFile> openScanned(const LocalFile& file);

// The digest of an open file's whole content (read from its start; the
// file's position is left alone).
util::Result<std::string> computeSHA256(const ScannedFile& file, const std::string& path);

// The digest of bytes that arrive in pieces (a download), none of them kept;
// lower-case hexadecimal, as computeSHA256 gives.
using DigestStream = sys::Sha256;

// The metadata a record holds as this component reads it: an object of a
// reasonable size, else null. A record with metadata that is not an object or
// is far larger than any upload writes counts as having none, so one odd
// record elsewhere never stops a run.
const nlohmann::ordered_json& metadataOf(const api::ResourceResponse& resource);

// Whether a resource counts as holding its bytes. Uploads from here are
// prepared with "synced": false and marked true only once the service has
// confirmed them, so a record whose mark is anything but true (JSON true, or
// the text "true" of a service that keeps values as text) was prepared but
// may hold nothing: it does not count as the file being there. Records made
// by other means carry no such mark and count as they are.
bool uploadConfirmed(const api::ResourceResponse& resource);


// The remote folder of a file: the base with a "/" at the end, then the
// file's sub-folder with a "/" at the end.
std::string remoteFilePath(std::string_view remoteBase, std::string_view relativePath);

// Why a file is uploaded, or nothing when the service holds it as it is.
// In checksum mode the digest computed for the test is kept, so the upload
// does not read the file a second time for it.
struct UploadDecision {
  bool upload = false;
  std::string reason;
  std::string digest;
};
UploadDecision needsUpload(const LocalFile& file, const api::ResourceResponse* remote, bool checksum);
// The same against every record the service lists under the file's key: the
// file is up to date when any confirmed record matches it. Otherwise a record
// that matches but was never confirmed gives "not confirmed", and the last
// confirmed record (else the last one) gives the reason.
UploadDecision needsUpload(const LocalFile& file, const std::vector<api::ResourceResponse>& records, bool checksum);

// A virtual folder path as the service stores it: cleaned, starting and
// ending with "/".
std::string normalizeFolderPath(std::string_view path);

}  // namespace upload
