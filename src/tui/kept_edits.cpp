#include "tui/kept_edits.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fmt/format.h>

#include "api/client.h"
#include "fileio/atomic_write.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "sys/home.h"
#include "sys/sha256.h"

namespace tui {
namespace {

// A task document; one larger than the largest reply the client accepts
// could not have come from a task.
constexpr std::size_t kMaxKeptBytes = std::size_t{64} << 20;

// The random part mkstemps fills in, and the ending of every kept text.
constexpr std::string_view kRandom = "XXXXXX";
constexpr std::string_view kEnding = ".md";

// Why a file is not one the user alone could have written, in words; empty
// when it is.
std::string notPrivate(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & 077) != 0) return "other users may read or change it";
  return {};
}

struct privateRead {
  std::optional<std::string> text;
  bool missing = false;
  std::string reason;
  // A regular file of the user's that only its permissions keep out: the
  // user can make it private and keep the text.
  bool tooOpen = false;
};

// Reads a file only when it is a private regular file of the user's: never
// through a link (the one place a planted link could lead is a file the user
// did not mean to send), never waiting on a pipe.
privateRead readPrivate(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return {std::nullopt, true, {}};
    return {std::nullopt, false, err == ELOOP ? "it is a link" : fileio::ErrnoText(err)};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return {std::nullopt, false, fileio::ErrnoText(err)};
  }
  if (auto why = notPrivate(st); !why.empty()) {
    ::close(fd);
    return {std::nullopt, false, why, S_ISREG(st.st_mode) && st.st_uid == ::geteuid()};
  }
  auto content = fileio::ReadRegularFile(fd, kMaxKeptBytes);
  ::close(fd);
  if (!content) return {std::nullopt, false, content.error().reason};
  return {std::move(*content), false, {}};
}

// The folder, checked; with `create` unset a missing folder is none.
util::Result<std::optional<std::string>> checkedFolder(bool create) {
  auto config = sys::ConfigDir();
  if (!config) return std::unexpected(config.error());
  const std::string dir = *config + "/edits";
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(fileio::SysError("stat", dir, errno));
    if (!create) return std::optional<std::string>();
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
      if (pos != dir.size() && dir[pos] != '/') continue;
      const std::string part = dir.substr(0, pos);
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(fileio::SysError("mkdir", part, errno));
    }
    if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(fileio::SysError("stat", dir, errno));
  }
  auto refused = [&](std::string_view why) {
    return util::fail(fmt::format("the folder of kept edits {} {}; remove it", dir, why));
  };
  if (S_ISLNK(st.st_mode)) return refused("is a link");
  if (!S_ISDIR(st.st_mode)) return refused("is not a folder");
  if (st.st_uid != ::geteuid()) return refused("belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(fileio::SysError("chmod", dir, errno));
  return std::optional<std::string>(dir);
}

// Every kept edit of one task on one service starts with this: a digest, so
// that no address or task ID (the service's text) shapes a path. The word
// before the service keeps its keys apart from those of the previous
// version, which took a context's name in its place.
util::Result<std::string> namePrefix(std::string_view service, std::string_view taskID) {
  auto key = sys::FileKey(fmt::format("service {}\n{}", service, taskID));
  if (!key) return std::unexpected(key.error());
  return *key + "-";
}

util::Result<std::string> earlierNamePrefix(std::string_view context, std::string_view taskID) {
  auto key = sys::FileKey(fmt::format("{}\n{}", context, taskID));
  if (!key) return std::unexpected(key.error());
  return *key + "-";
}

// The advice after a refusal: a file the user can make private is not to be
// thrown away first.
std::string whatToDo(const privateRead& read, const std::string& path, std::string_view afterRemoving) {
  if (read.tooOpen)
    return fmt::format("make it private (chmod 600 {}) to use it, or remove it, and e opens {}", path, afterRemoving);
  return fmt::format("remove it, and e opens {}", afterRemoving);
}

// A new name in the kept edits' folder for the task, ending in `ending`,
// created exclusively so that it is this caller's alone: the file is there,
// empty, for the caller to replace.
util::Result<std::string> newNameEnding(std::string_view service, std::string_view taskID, std::string_view ending) {
  auto dir = keptEditsFolder();
  if (!dir) return dir;
  auto prefix = namePrefix(service, taskID);
  if (!prefix) return prefix;
  std::string path = fmt::format("{}/{}{}{}", *dir, *prefix, kRandom, ending);
  int fd = ::mkstemps(path.data(), static_cast<int>(ending.size()));
  if (fd < 0) return std::unexpected(fileio::SysError("create", path, errno));
  ::close(fd);
  return path;
}

// A new name for a kept edit.
util::Result<std::string> newKeptName(std::string_view service, std::string_view taskID) {
  return newNameEnding(service, taskID, kEnding);
}

// A name for a kept text taken aside to be checked, with an ending of its
// own: what is checked is never taken for a text kept in its place since.
constexpr std::string_view kAsideEnding = ".aside";

util::Result<std::string> newAsideName(std::string_view service, std::string_view taskID) {
  return newNameEnding(service, taskID, kAsideEnding);
}

// The digest a kept edit is compared by; empty, matching nothing, when it
// cannot be taken.
std::string digestOf(std::string_view bytes) {
  auto digest = sys::Sha256Of(bytes);
  return digest ? *digest : std::string();
}

// Whether `path` is a private file of the user's whose bytes have `digest`.
bool holds(const std::string& path, const std::string& digest) {
  if (digest.empty()) return false;
  auto read = readPrivate(path);
  return read.text && digestOf(*read.text) == digest;
}

// Renames the kept text `path` aside, so that what is then checked is what
// is removed or replaced; none when there is no text there.
util::Result<std::optional<std::string>> takeAside(std::string_view service, std::string_view taskID,
                                                   const std::string& path) {
  auto aside = newAsideName(service, taskID);
  if (!aside) return std::unexpected(aside.error());
  if (::rename(path.c_str(), aside->c_str()) != 0) {
    const int err = errno;
    ::unlink(aside->c_str());
    if (err == ENOENT) return std::optional<std::string>();
    return std::unexpected(fileio::SysError("rename", path, err));
  }
  return std::optional<std::string>(std::move(*aside));
}

// Puts the text in `staged` at `path` unless a newer edit was kept there
// meanwhile: a link is made only to a free name, where a rename would write
// over it. Otherwise the text becomes a kept edit of the task under a new
// name. Returns where it is; it is never removed.
std::string placeAt(const std::string& staged, const std::string& path, std::string_view service,
                    std::string_view taskID) {
  if (::link(staged.c_str(), path.c_str()) == 0) {
    ::unlink(staged.c_str());
    return path;
  }
  struct stat st {};
  // A file system without links: the name is checked, then taken.
  if (errno != EEXIST && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT &&
      ::rename(staged.c_str(), path.c_str()) == 0)
    return path;
  auto fresh = newKeptName(service, taskID);
  if (!fresh) return staged;
  if (::rename(staged.c_str(), fresh->c_str()) != 0) {
    ::unlink(fresh->c_str());
    return staged;
  }
  return *fresh;
}

// The kept edits whose names start with `prefix`, the newest last.
util::Result<std::vector<std::string>> findByPrefix(util::Result<std::string> prefix) {
  auto dir = checkedFolder(false);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return std::vector<std::string>();
  if (!prefix) return std::unexpected(prefix.error());
  DIR* listing = ::opendir((*dir)->c_str());
  if (listing == nullptr) return std::unexpected(fileio::SysError("open", **dir, errno));
  // When each was last written orders them; a tie goes by name so the
  // order is the same every time.
  // A base whose text the user removed names its kept edit too, so that
  // the caller finds the text gone and removes the base with it.
  std::vector<std::tuple<std::int64_t, long, std::string>> found;
  const std::size_t textLength = prefix->size() + kRandom.size() + kEnding.size();
  const std::string baseEnding = keptBasePath(std::string(kEnding));
  const std::size_t asideLength = textLength - kEnding.size() + kAsideEnding.size();
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(*prefix)) continue;
    struct stat st {};
    if (name.size() == asideLength && name.ends_with(kAsideEnding)) {
      // A text taken aside is back in its place, or gone, a moment later;
      // one still there with a text in it was left by a run that ended
      // between the two, and is a kept edit like any other.
      std::string path = **dir + "/" + std::string(name);
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        found.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, std::move(path));
      continue;
    }
    if (name.size() == textLength - kEnding.size() + baseEnding.size() && name.ends_with(baseEnding))
      name.remove_suffix(baseEnding.size() - kEnding.size());
    else if (name.size() != textLength || !name.ends_with(kEnding))
      continue;
    std::string path = **dir + "/" + std::string(name);
    if (::lstat(path.c_str(), &st) != 0 && ::lstat(keptBasePath(path).c_str(), &st) != 0) continue;
    found.emplace_back(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, std::move(path));
  }
  ::closedir(listing);
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& entry : found) {
    // A text and its base give one edit.
    if (paths.empty() || paths.back() != std::get<2>(entry)) paths.push_back(std::move(std::get<2>(entry)));
  }
  return paths;
}

}  // namespace

util::Result<std::string> keptEditsFolder() {
  auto dir = checkedFolder(true);
  if (!dir) return std::unexpected(dir.error());
  return **dir;
}

std::string keptEditService(std::string_view apiURL) { return api::ServerIdentity(apiURL); }

util::Result<std::vector<std::string>> findKeptEdits(std::string_view service, std::string_view taskID) {
  return findByPrefix(namePrefix(service, taskID));
}

util::Result<std::vector<std::string>> findEarlierKeptEdits(std::string_view context, std::string_view taskID) {
  return findByPrefix(earlierNamePrefix(context, taskID));
}

util::Result<std::string> refileKeptEdit(const std::string& path, std::string_view service, std::string_view taskID) {
  auto moved = newKeptName(service, taskID);
  if (!moved) return moved;
  // The text first: cut short after it, the edit is found under its new
  // name without its base, and is measured against the service's version,
  // as one kept without a base is; its text is never lost.
  if (::rename(path.c_str(), moved->c_str()) != 0) {
    const int err = errno;
    ::unlink(moved->c_str());
    return std::unexpected(fileio::SysError("rename", path, err));
  }
  if (::rename(keptBasePath(path).c_str(), keptBasePath(*moved).c_str()) != 0 && errno != ENOENT)
    return std::unexpected(fileio::SysError("rename", keptBasePath(path), errno));
  return moved;
}

util::Result<std::string> keepNewEdit(std::string_view service, std::string_view taskID, std::string_view text) {
  auto path = newKeptName(service, taskID);
  if (!path) return path;
  // The text replaces the empty file whole.
  if (auto written = fileio::WriteFileAtomic(*path, text, 0600); !written) {
    ::unlink(path->c_str());
    return std::unexpected(written.error());
  }
  return path;
}

util::Status replaceKeptEdit(const std::string& path, std::string_view text) {
  return fileio::WriteFileAtomic(path, text, 0600);
}

std::string keptBasePath(const std::string& kept) { return kept + ".base"; }

util::Result<std::string> readKeptEdit(const std::string& path, bool* missing) {
  auto read = readPrivate(path);
  if (read.text) return std::move(*read.text);
  if (missing != nullptr) *missing = read.missing;
  if (read.missing) return util::fail(fmt::format("the edit kept in {} is gone", path));
  return util::fail(fmt::format("cannot use the edit kept in {}: {}; {}", path, read.reason,
                                whatToDo(read, path, "the service's version")));
}

util::Result<std::optional<std::string>> readKeptBase(const std::string& kept) {
  const std::string path = keptBasePath(kept);
  auto read = readPrivate(path);
  if (read.text) return std::optional<std::string>(std::move(*read.text));
  if (read.missing) return std::optional<std::string>();
  return util::fail(fmt::format("cannot use {}: {}; {}", path, read.reason,
                                whatToDo(read, path, "the kept edit against the service's version")));
}

void removeKeptEdit(const std::string& kept) {
  if (kept.empty()) return;
  ::unlink(kept.c_str());
  ::unlink(keptBasePath(kept).c_str());
}

void removeLeftBase(const std::string& kept) {
  struct stat st {};
  if (::lstat(kept.c_str(), &st) != 0 && errno == ENOENT) ::unlink(keptBasePath(kept).c_str());
}

keptEditRead keptAsRead(std::string_view text, const std::optional<std::string>& base) {
  keptEditRead read{digestOf(text), std::nullopt};
  if (base) read.base = digestOf(*base);
  return read;
}

util::Result<std::optional<std::string>> removeKeptEditAsRead(std::string_view service, std::string_view taskID,
                                                              const std::string& path, const keptEditRead& read) {
  auto aside = takeAside(service, taskID, path);
  if (!aside) return std::unexpected(aside.error());
  if (!*aside) return std::optional<std::string>();
  if (!holds(**aside, read.text)) return std::optional<std::string>(placeAt(**aside, path, service, taskID));
  ::unlink((*aside)->c_str());
  // A base read with the text goes with it; one written since belongs to
  // the edit that wrote it, and so does one where none was read.
  if (read.base) {
    const std::string base = keptBasePath(path);
    const std::string baseAside = keptBasePath(**aside);
    if (::rename(base.c_str(), baseAside.c_str()) == 0) {
      // Written since, it goes back, unless a newer one is in its place.
      if (!holds(baseAside, *read.base)) (void)::link(baseAside.c_str(), base.c_str());
      ::unlink(baseAside.c_str());
    }
  }
  return std::optional<std::string>();
}

util::Result<keptEditPlaced> replaceKeptEditAsRead(std::string_view service, std::string_view taskID,
                                                   const std::string& path, const keptEditRead& read,
                                                   std::string_view text) {
  auto aside = takeAside(service, taskID, path);
  if (!aside) return std::unexpected(aside.error());
  keptEditPlaced placed;
  if (*aside && !holds(**aside, read.text)) {
    placed.another = placeAt(**aside, path, service, taskID);
    auto fresh = keepNewEdit(service, taskID, text);
    if (!fresh) return std::unexpected(fresh.error());
    placed.path = std::move(*fresh);
    return placed;
  }
  // The edit as read (or gone): the new text takes its place, written
  // whole under the name taken aside before it goes there.
  std::string staged;
  if (*aside) {
    staged = std::move(**aside);
  } else {
    auto name = newAsideName(service, taskID);
    if (!name) return std::unexpected(name.error());
    staged = std::move(*name);
  }
  if (auto written = fileio::WriteFileAtomic(staged, text, 0600); !written) {
    if (*aside)
      placeAt(staged, path, service, taskID);
    else
      ::unlink(staged.c_str());
    return std::unexpected(written.error());
  }
  placed.path = placeAt(staged, path, service, taskID);
  if (placed.path != path) placed.another = path;
  return placed;
}

}  // namespace tui
