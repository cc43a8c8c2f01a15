/*
 * Decides what a resource upload sends and where. scanLocalDir walks the folder without following
 * links and keeps each regular file that passes matchesFilter, which tests the name with globMatch
 * and the size with parseSize's bounds. openScanned later refuses any path that no longer names
 * the scanned file. needsUpload compares each local file with the records the service lists,
 * checking size first and then either the digest or the modification time, and then whether the
 * upload was confirmed. A LocalDigest reads the digest at most once, only when a comparison needs
 * it, and passes it on for the upload to reuse.
 */
#include "upload/resource_upload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fileio/errors.h"
#include "sys/sha256.h"
#include "text/utf8.h"
#include "util/clean_path.h"
#include "util/quote.h"

namespace upload {
namespace {

// ---- Patterns -------------------------------------------------------------

constexpr std::string_view kBadPattern = "syntax error in pattern";

// The character at the front; a byte that starts no valid sequence counts as
// one replacement character, as in the matcher's reference behaviour.
text::Rune runeAt(std::string_view s) {
  text::Rune r = text::DecodeRune(s);
  // The decoder gives size zero for a byte that starts no valid sequence; counting it as one byte
  // keeps the scan moving, so a bad byte never stalls a loop.
  if (r.size == 0) return {0xFFFD, 1};
  return r;
}

// One bound of a character class, escapes removed.
util::Result<char32_t> classBound(std::string_view& chunk) {
  // A bound is never empty, and never an unescaped "-" or "]", so "[-a]" and "[]" are malformed.
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return util::fail(std::string(kBadPattern));
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return util::fail(std::string(kBadPattern));
  }
  text::Rune r = text::DecodeRune(chunk);
  if (r.size == 0) return util::fail(std::string(kBadPattern));
  chunk.remove_prefix(r.size);
  // Something must follow every bound (a "-" or the closing "]"), so a class cut off at the end of
  // the pattern is an error; this also makes reading chunk[0] in matchChunk's range test safe.
  if (chunk.empty()) return util::fail(std::string(kBadPattern));
  return r.value;
}

// Splits off the next run of stars and the literal chunk after it.
void scanChunk(std::string_view& pattern, bool& star, std::string_view& chunk) {
  star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  // Brackets are tracked so that a "*" inside a class does not end the chunk: "a[*]b*c" yields the
  // chunk "a[*]b" and leaves "*c".
  bool inRange = false;
  std::size_t i = 0;
  for (; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      // The escaped character is skipped so "\*" stays literal; a lone trailing backslash stays in
      // the chunk for matchChunk to reject.
      if (i + 1 < pattern.size()) ++i;
    } else if (c == '[') {
      inRange = true;
    } else if (c == ']') {
      inRange = false;
    } else if (c == '*' && !inRange) {
      break;
    }
  }
  chunk = pattern.substr(0, i);
  pattern.remove_prefix(i);
}

// Matches the chunk at the front of `s`; on success `rest` is what follows.
// The whole chunk is always read, so a malformed one is reported even when
// the text stopped matching early.
util::Result<bool> matchChunk(std::string_view chunk, std::string_view s, std::string_view& rest) {
  // Once the text stops matching, `failed` stays set and the loop only parses the rest of the
  // chunk.
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        // When the text has already failed, r stays 0 and the class is only parsed; its match
        // result changes nothing, since failed is already true.
        char32_t r = 0;
        if (!failed) {
          text::Rune rune = runeAt(s);
          r = rune.value;
          s.remove_prefix(rune.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int ranges = 0;
        while (true) {
          // A "]" closes the class only after at least one range; in first place it reaches
          // classBound and is rejected.
          if (!chunk.empty() && chunk[0] == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          auto lo = classBound(chunk);
          if (!lo) return std::unexpected(lo.error());
          char32_t hi = *lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            auto upper = classBound(chunk);
            if (!upper) return std::unexpected(upper.error());
            hi = *upper;
          }
          if (*lo <= r && r <= hi) match = true;
          ++ranges;
        }
        // For example "[^a]" against "a": match is true and negated is true, so the text fails.
        if (match == negated) failed = true;
        break;
      }
      case '?':
        // Text is non-empty here, since an empty text sets failed above; "?" never matches a "/".
        if (!failed) {
          if (s[0] == '/') failed = true;
          s.remove_prefix(runeAt(s).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return util::fail(std::string(kBadPattern));
        [[fallthrough]];
      default:
        if (!failed) {
          // Literals are compared byte by byte, so a multi-byte character takes one pass per byte.
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return false;
  // `rest` is written only on success, so a caller's earlier value survives a failed match.
  rest = s;
  return true;
}

// ---- Files ------------------------------------------------------------------

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What an entry that is neither a folder nor a regular file is, for the line
// that says it was skipped.
std::string_view specialKind(mode_t mode) {
  if (S_ISLNK(mode)) return "symbolic link";
  if (S_ISFIFO(mode)) return "named pipe";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
  return "not a regular file";
}

util::Status walk(const std::string& dir, const std::string& relative, const SyncFilter& filter,
                  ScanResult& result) {
  // All names are read and the directory is closed before recursing, so no level keeps a directory
  // handle open while its children are walked.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) return std::unexpected(fileio::SysError("open", dir, errno));
  std::vector<std::string> names;
  // errno is cleared before each read so that a null entry with errno set is told apart from the
  // end of the listing.
  errno = 0;
  while (const dirent* entry = ::readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return std::unexpected(fileio::SysError("read", dir, errno));
  handle.reset();
  std::ranges::sort(names);

  for (const std::string& name : names) {
    // A hidden folder is skipped before it is examined, so nothing below it is visited.
    if (name.starts_with('.')) continue;
    const std::string path = dir + "/" + name;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat info {};
    // lstat rather than stat, so a link is reported as a link and never followed.
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(fileio::SysError("lstat", path, errno));
    if (S_ISDIR(info.st_mode)) {
      // An error anywhere below aborts the whole scan.
      if (auto status = walk(path, rel, filter, result); !status) return status;
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      result.skipped.emplace_back(rel, specialKind(info.st_mode));
      continue;
    }
    const auto size = static_cast<std::int64_t>(info.st_size);
    // Only the base name is tested against the patterns, never the relative path; folders are
    // never filtered.
    if (!matchesFilter(name, size, filter)) {
      ++result.excluded;
      continue;
    }
    result.files.push_back({rel, path, size, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                            static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)});
  }
  return {};
}

// The metadata's "mtime" in whole seconds, or why it cannot be compared.
std::optional<std::string> mtimeMismatch(const nlohmann::ordered_json& metadata, std::int64_t local) {
  if (!metadata.is_object() || !metadata.contains("mtime")) return "no remote mtime";
  const auto& mtime = metadata["mtime"];
  std::int64_t remote = 0;
  if (mtime.is_number_integer()) {
    remote = mtime.get<std::int64_t>();
  } else if (mtime.is_number()) {
    const double seconds = std::trunc(mtime.get<double>());
    // The negated test also catches NaN and infinity, which are reported as a change, and it keeps
    // the cast within the range of a 64-bit integer.
    if (!(std::fabs(seconds) < 9.2e18)) return "mtime changed";
    remote = static_cast<std::int64_t>(seconds);
  } else if (mtime.is_string()) {
    std::string_view text = mtime.get_ref<const std::string&>();
    // from_chars rejects a leading "+", so it is removed first: "+42" reads as 42, while "" or
    // "4x" is invalid.
    if (text.starts_with('+')) text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), remote);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return "invalid remote mtime";
  } else {
    return "invalid remote mtime type";
  }
  if (remote != local) return "mtime changed";
  return std::nullopt;
}

}  // namespace

util::Result<std::int64_t> parseSize(std::string_view input) {
  // Upper-casing lets "1kb" match the "KB" ending.
  std::string upper(text::TrimSpace(input));
  if (upper.empty()) return util::fail("empty size string");
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string_view number = upper;
  double unit = 1;
  // "B" comes last because "KB", "MB" and "GB" also end with it; tried first, it would leave "1K".
  // For example "1.5GB" gives 1.5 × 1073741824 = 1610612736.
  for (auto [ending, bytes] : {std::pair<std::string_view, double>{"GB", 1073741824.0},
                               {"MB", 1048576.0}, {"KB", 1024.0}, {"B", 1.0}}) {
    if (number.ends_with(ending)) {
      number.remove_suffix(ending.size());
      unit = bytes;
      break;
    }
  }
  number = text::TrimSpace(number);
  if (number.empty()) return util::fail(fmt::format("missing numeric value in {}", util::quote(upper)));
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars also reads "INF" and "NAN", which are no sizes.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    return util::fail(fmt::format("invalid size {}: {} is not a number", util::quote(upper), util::quote(number)));
  }
  if (value < 0) return util::fail(fmt::format("negative size {}", util::quote(upper)));
  // Truncation to whole bytes: "1.5B" is 1.
  const double bytes = std::trunc(value * unit);
  // 9.2e18 lies just below the largest 64-bit integer, so the cast below cannot overflow.
  if (bytes >= 9.2e18) return util::fail(fmt::format("size {} is too large", util::quote(upper)));
  return static_cast<std::int64_t>(bytes);
}

util::Result<bool> globMatch(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    bool star = false;
    std::string_view chunk;
    scanChunk(pattern, star, chunk);
    // A trailing star matches the rest unless it crosses a "/".
    if (star && chunk.empty()) return name.find('/') == std::string_view::npos;

    std::string_view rest;
    auto ok = matchChunk(chunk, name, rest);
    // The last chunk must use up the whole name; otherwise a star before it
    // may still find a later place where it does.
    if (ok && *ok && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    if (!ok) return ok;
    bool advanced = false;
    // The star tries the chunk at each later position but never past a "/". For "*.txt" against
    // "a.b.txt" the tries start at ".b.txt" and then "b.txt", and the chunk first matches at
    // ".txt", leaving nothing.
    if (star) {
      for (std::size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        auto later = matchChunk(chunk, name.substr(i + 1), rest);
        if (later && *later) {
          // On the last chunk, a match that leaves text is no match, so the search moves on to a
          // later position.
          if (pattern.empty() && !rest.empty()) continue;
          name = rest;
          advanced = true;
          break;
        }
        if (!later) return later;
      }
    }
    if (advanced) continue;
    // No match; the rest of the pattern must still be well formed.
    while (!pattern.empty()) {
      scanChunk(pattern, star, chunk);
      // Each remaining chunk is checked against empty text, which parses it without matching.
      auto checked = matchChunk(chunk, "", rest);
      if (!checked) return checked;
    }
    return false;
  }
  return name.empty();
}

bool matchesFilter(std::string_view name, std::int64_t size, const SyncFilter& filter) {
  // A malformed pattern counts as no match, both for excluding and for including.
  auto matches = [&](const std::string& pattern) {
    auto m = globMatch(pattern, name);
    return m && *m;
  };
  if (std::ranges::any_of(filter.exclude, matches)) return false;
  if (!filter.include.empty() && std::ranges::none_of(filter.include, matches)) return false;
  // A bound of -1 is off; set bounds are inclusive.
  if (filter.minSize >= 0 && size < filter.minSize) return false;
  if (filter.maxSize >= 0 && size > filter.maxSize) return false;
  return true;
}

util::Result<ScanResult> scanLocalDir(const std::string& folder, const SyncFilter& filter) {
  // Relative folders are joined to the working directory and then cleaned; the buffer is freed
  // before any later return.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return util::wrap("failed to resolve path", fileio::SysError("getwd", "", errno));
  const std::string root = util::CleanPath(folder.starts_with('/') ? folder : std::string(cwd) + "/" + folder);
  std::free(cwd);
  struct stat info {};
  // stat follows links, so the named folder itself may be a link to a directory, unlike the
  // entries below it.
  if (::stat(root.c_str(), &info) != 0) {
    return util::wrap("failed to stat directory", fileio::SysError("stat", root, errno));
  }
  if (!S_ISDIR(info.st_mode)) return util::fail(fmt::format("{} is not a directory", root));

  ScanResult result;
  // A hidden folder yields nothing, also when it is the one named.
  if (baseName(root).starts_with('.')) return result;
  // For the root, "" is passed so that children become "/name" rather than "//name".
  if (auto status = walk(root == "/" ? "" : root, "", filter, result); !status) {
    return std::unexpected(status.error());
  }
  return result;
}

namespace {
util::Result<std::string> digestOf(int fd, const std::string& path);
}  // namespace

util::Result<std::string> computeSHA256(const std::string& path) {
  // O_NOFOLLOW makes a link at the path fail to open, and O_NONBLOCK keeps a FIFO from blocking
  // the open.
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(fileio::SysError("open", path, errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(fileio::SysError("stat", path, errno));
  if (!S_ISREG(info.st_mode)) return util::fail(fmt::format("{}: not a regular file", path));
  return digestOf(file.fd, path);
}

ScannedFile::~ScannedFile() {
  if (fd_ >= 0) ::close(fd_);
}

util::Result<ScannedFile> openScanned(const LocalFile& local) {
  // Non-blocking, so that a pipe put in the file's place cannot hang the open.
  ScannedFile file(::open(local.absPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (file.fd() < 0) return std::unexpected(fileio::SysError("open", local.absPath, errno));
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return std::unexpected(fileio::SysError("stat", local.absPath, errno));
  // Any change of type, device, inode or size since the scan is refused; the modification time is
  // not compared.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_dev) != local.device ||
      static_cast<std::uint64_t>(info.st_ino) != local.inode || static_cast<std::int64_t>(info.st_size) != local.size) {
    return util::fail(fmt::format("{}: no longer the file that was scanned", local.absPath));
  }
  return file;
}

util::Result<std::string> computeSHA256(const ScannedFile& file, const std::string& path) {
  return digestOf(file.fd(), path);
}

namespace {

// Far more than any upload from here writes ({"sha256", "mtime", "size",
// "synced"} and what a service adds), far less than what could slow a run.
constexpr std::size_t kMaxMetadataBytes = 64 * 1024;

// Whether the value's text stays within `budget` bytes, counted roughly (keys
// and texts by their length, every other value as a few bytes) and without
// building the text: the walk stops as soon as the budget is spent.
bool withinBytes(const nlohmann::ordered_json& value, std::size_t& budget) {
  // Each value costs 8 bytes plus its text length, and keys cost their length: {"a":"xyz"} costs 8
  // + 1 + 11 = 20. The budget is shared by reference across the whole tree.
  std::size_t cost = 8;
  if (value.is_string()) cost += value.get_ref<const std::string&>().size();
  if (cost > budget) return false;
  budget -= cost;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key.size() > budget) return false;
      budget -= key.size();
      if (!withinBytes(item, budget)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!withinBytes(item, budget)) return false;
    }
  }
  return true;
}

}  // namespace

const nlohmann::ordered_json& metadataOf(const api::ResourceResponse& resource) {
  // A static null value, so the reference returned stays valid; callers test is_object to see that
  // a record has no usable metadata.
  static const nlohmann::ordered_json none;
  const nlohmann::ordered_json& metadata = resource.metadata.raw();
  std::size_t budget = kMaxMetadataBytes;
  if (!metadata.is_object() || !withinBytes(metadata, budget)) return none;
  return metadata;
}

bool uploadConfirmed(const api::ResourceResponse& resource) {
  const nlohmann::ordered_json& metadata = metadataOf(resource);
  // No usable metadata, or no "synced" key, counts as confirmed: such records were not made by
  // these uploads.
  if (!metadata.is_object()) return true;
  auto mark = metadata.find("synced");
  if (mark == metadata.end()) return true;
  // Any other value, including false, a number or "True", leaves the upload unconfirmed.
  return (mark->is_boolean() && mark->get<bool>()) || (mark->is_string() && mark->get_ref<const std::string&>() == "true");
}

namespace {

util::Result<std::string> digestOf(int fd, const std::string& path) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  auto digest = sys::Sha256::Start();
  if (!digest) return std::unexpected(digest.error());
  // Large blocks keep the system calls few; the buffer is the only memory
  // the digest takes, whatever the file's size.
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  // By position, so a caller that sends the file afterwards finds it where
  // it was.
  for (off_t offset = 0;;) {
    // pread never moves the file position; the loop ends at end of file rather than at the size
    // the scan recorded.
    ssize_t got = ::pread(fd, buffer.get(), kBlock, offset);
    if (got < 0) {
      // An interrupted read is retried at the same offset.
      if (errno == EINTR) continue;
      return std::unexpected(fileio::SysError("read", path, errno));
    }
    if (got == 0) break;
    offset += got;
    digest->add(std::string_view(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(got)));
  }
  return digest->finish();
}

}  // namespace

// Example: base "/docs" with "a/b.txt" gives "/docs/a/", and with "b.txt" gives "/docs/"; the
// file's own name is never part of the result.
std::string remoteFilePath(std::string_view remoteBase, std::string_view relativePath) {
  std::string folder(remoteBase);
  if (!folder.ends_with('/')) folder += '/';
  if (std::size_t slash = relativePath.rfind('/'); slash != std::string_view::npos) {
    folder.append(relativePath.substr(0, slash)).append("/");
  }
  return folder;
}

namespace {

// The file's digest, read at most once however many records it is compared
// with.
struct LocalDigest {
  // Held by reference, so a LocalDigest must not outlive the file it names.
  const LocalFile& file;
  std::optional<util::Result<std::string>> value;

  const util::Result<std::string>& get() {
    if (!value) {
      auto opened = openScanned(file);
      // A failure is cached too, so an open or read that failed is not retried for every record.
      value = opened ? computeSHA256(*opened, file.absPath) : util::Result<std::string>(std::unexpected(opened.error()));
    }
    return *value;
  }
};

UploadDecision decide(const LocalFile& file, const api::ResourceResponse* remote, bool checksum, LocalDigest& local) {
  if (remote == nullptr) return {true, "new", ""};
  // Size is compared first, so differing sizes never cost a read of the file.
  if (remote->fileSize != file.size) return {true, "size changed", ""};
  const nlohmann::ordered_json& metadata = metadataOf(*remote);
  if (checksum) {
    const bool hasDigest = metadata.is_object() && metadata.contains("sha256") && metadata["sha256"].is_string() &&
                           !metadata["sha256"].get_ref<const std::string&>().empty();
    // The file is read only when the record holds a digest to compare with.
    if (!hasDigest) return {true, "no remote checksum", ""};
    const auto& digest = local.get();
    if (!digest) return {true, "checksum error", ""};
    if (*digest != metadata["sha256"].get_ref<const std::string&>()) return {true, "checksum changed", *digest};
    // Confirmation is tested only after the content matches, so a matching but unconfirmed record
    // gives "not confirmed" and still hands over the digest.
    if (!uploadConfirmed(*remote)) return {true, "not confirmed", *digest};
    return {false, "", *digest};
  }
  if (auto reason = mtimeMismatch(metadata, file.modTime)) return {true, *reason, ""};
  if (!uploadConfirmed(*remote)) return {true, "not confirmed", ""};
  return {false, "", ""};
}

}  // namespace

UploadDecision needsUpload(const LocalFile& file, const api::ResourceResponse* remote, bool checksum) {
  LocalDigest local{file, std::nullopt};
  return decide(file, remote, checksum, local);
}

UploadDecision needsUpload(const LocalFile& file, const std::vector<api::ResourceResponse>& records, bool checksum) {
  if (records.empty()) return needsUpload(file, nullptr, checksum);
  LocalDigest local{file, std::nullopt};
  // The last record is the fallback when none is confirmed.
  const api::ResourceResponse* primary = &records.back();
  std::optional<UploadDecision> unconfirmed;
  for (const api::ResourceResponse& record : records) {
    UploadDecision decision = decide(file, &record, checksum, local);
    // Any one record that needs no upload settles the file.
    if (!decision.upload) return decision;
    // Only the first unconfirmed match is kept.
    if (decision.reason == "not confirmed" && !unconfirmed) unconfirmed = std::move(decision);
    // The last confirmed record wins, since later ones overwrite primary.
    if (uploadConfirmed(record)) primary = &record;
  }
  if (unconfirmed) return *unconfirmed;
  // Deciding again only builds the reason; the cached digest is reused. For example, records
  // [confirmed with another size, unconfirmed and matching] give "not confirmed".
  return decide(file, primary, checksum, local);
}

std::string normalizeFolderPath(std::string_view path) {
  // ".." that climbs above the start of a relative path stays, as the
  // service receives it.
  std::string folder = util::CleanPath(path);
  // "docs" becomes "/docs" and then "/docs/".
  if (!folder.starts_with('/')) folder.insert(0, 1, '/');
  // A relative "." becomes "/." after the slash is added, hence the second test.
  if (folder == "/" || folder == "/.") return "/";
  return folder + "/";
}

}  // namespace upload
