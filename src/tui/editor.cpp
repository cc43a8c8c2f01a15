#include "tui/editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "fileio/atomic_write.h"
#include "fileio/read_file.h"

namespace tui {
namespace {

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string systemError(int err) { return std::strerror(err); }

// A task document; one larger than the largest reply the client accepts
// could not have come from a task.
constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;

util::Result<std::string> readFile(const std::string& path) {
  auto content = fileio::ReadRegularFile(path, kMaxDocumentBytes);
  if (content) return std::move(*content);
  if (content.error().err != 0) return util::fail(fmt::format("open {}: {}", path, systemError(content.error().err)));
  return util::fail(fmt::format("read {}: {}", path, content.error().reason));
}

// The file is the flow's own: it goes unless `keep` is set.
struct RemoveOnExit {
  const std::string& path;
  bool keep = false;
  ~RemoveOnExit() {
    if (!keep) removeTempFile(path);
  }
};

// Where an edit the service refused stays: the edited file itself, made
// readable by the user alone (an editor may have saved it anew with wider
// permissions), or, when that file is no longer a plain file of ours, a new
// private copy of the text that was read from it. An edit of a kept edit
// takes its place (`into`): the user wrote the new text from the old one,
// and one file per edit is what the status line names.
util::Result<std::string> keepEdit(const std::string& path, std::string_view content, const std::string& into) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const bool kept = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (kept) {
      if (!into.empty() && ::rename(path.c_str(), into.c_str()) == 0) return into;
      return path;
    }
  }
  auto copy = writeTempFile("qv-task-", ".md", content);
  if (copy) removeTempFile(path);
  return copy;
}

// Beside a kept edit, the text it started from, as private as the edit and
// never half written: a save of the kept text later measures the user's
// changes against it.
util::Status keepBase(const std::string& kept, std::string_view base) {
  return fileio::WriteFileAtomic(keptBasePath(kept), base, 0600);
}

// The service refused what the user wrote; the typing is not lost with the
// request: `failed` names where it stays, and `keptIn` gets that path. An
// edited task's `base` stays beside it.
util::Status keepRefusedEdit(util::Status failed, RemoveOnExit& cleanup, std::string_view content,
                             const std::string& into, std::optional<std::string_view> base, std::string* keptIn) {
  auto kept = keepEdit(cleanup.path, content, into);
  std::string where;
  if (!kept) {
    // Neither the file nor a copy could be made private: the file stays as
    // it is rather than take the text with it.
    cleanup.keep = true;
    where = cleanup.path;
    failed.error().message += fmt::format(" (the edit is left in {}: {}", where, kept.error().message);
  } else {
    // Moved into the kept edit's place, the file's name is free again: it is
    // not ours to remove.
    cleanup.keep = *kept == cleanup.path || *kept == into;
    where = *kept;
    failed.error().message += fmt::format(" (the edit is kept in {}", where);
  }
  // Without its base a later save would send back values the user never
  // touched: the user is told.
  if (base) {
    if (auto written = keepBase(where, *base); !written)
      failed.error().message += fmt::format("; what it started from could not be kept: {}", written.error().message);
  }
  failed.error().message += ")";
  if (keptIn != nullptr) *keptIn = where;
  return failed;
}

}  // namespace

std::string getEditor() {
  if (auto editor = envValue("EDITOR"); !editor.empty()) return editor;
  if (auto visual = envValue("VISUAL"); !visual.empty()) return visual;
  return "vi";
}

std::string shellEscape(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string editorCommandLine(std::string_view editor, std::string_view path) {
  return fmt::format("{} {}", editor, shellEscape(path));
}

util::Result<std::string> writeTempFile(std::string_view prefix, std::string_view suffix, std::string_view content) {
  std::string dir = envValue("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  std::string path = fmt::format("{}/{}XXXXXX{}", dir, prefix, suffix);
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600: an existing file,
  // or a link planted under the name, is never reused.
  int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return util::fail(fmt::format("failed to create temp file: {}", systemError(errno)));
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return util::fail(fmt::format("failed to write temp file: {}", systemError(err)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return util::fail(fmt::format("failed to write temp file: {}", systemError(err)));
  }
  return path;
}

void removeTempFile(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path,
                               editSave& save) {
  RemoveOnExit cleanup{path};
  auto content = readFile(path);
  if (!content) return util::wrap("failed to read edited file", content.error());
  auto req = updateRequestFromDocument(*content, save.startedFrom());
  if (!req) return std::unexpected(req.error());
  auto updated = client.UpdateTask(taskID, *req);
  if (updated) {
    save.saved = std::move(*content);
    return {};
  }
  // Refused again, a kept edit keeps the base it had: the user's changes
  // are still measured from what they first saw. One kept without a base
  // gets the service's version it was just compared with.
  return keepRefusedEdit(util::wrap("failed to update task", updated.error()), cleanup, *content, save.fromKept,
                         save.startedFrom(), &save.keptIn);
}

util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path) {
  editSave save;
  return processEditedTask(client, taskID, path, save);
}

std::vector<std::string> settleKeptEdits(const editSave& save, const std::vector<std::string>& kept) {
  std::vector<std::string> settled;
  if (!save.fromKept.empty()) settled.push_back(save.fromKept);
  for (const auto& file : kept) {
    if (file == save.fromKept) continue;
    // Only proof lets an edit go: a text or a base that cannot be read is
    // no proof.
    auto text = readFile(file);
    auto base = readKeptBase(file);
    if (!text || !base) continue;
    if (editHeldIn(*text, base->has_value() ? **base : save.given, save.saved, save.startedFrom()))
      settled.push_back(file);
  }
  for (const auto& file : settled) removeKeptEdit(file);
  return settled;
}

util::Result<std::string> readKeptEdit(const std::string& path, bool* missing) {
  auto content = fileio::ReadRegularFile(path, kMaxDocumentBytes);
  if (content) return std::move(*content);
  if (missing != nullptr) *missing = content.error().err == ENOENT;
  return util::fail(fmt::format("failed to read the edit kept in {}: {}", path, content.error().reason));
}

std::string keptBasePath(const std::string& kept) { return kept + ".base"; }

util::Result<std::optional<std::string>> readKeptBase(const std::string& kept) {
  const std::string path = keptBasePath(kept);
  auto failure = [&](std::string_view reason) {
    return util::fail(fmt::format("failed to read {}, what the edit kept in {} started from: {}", path, kept, reason));
  };
  // Not followed and not waited on: only the file this program wrote counts.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return failure(systemError(errno));
  }
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  if (!ours) {
    ::close(fd);
    return failure("not a private file of yours");
  }
  auto content = fileio::ReadRegularFile(fd, kMaxDocumentBytes);
  ::close(fd);
  if (!content) return failure(content.error().reason);
  return std::optional<std::string>(std::move(*content));
}

void removeKeptEdit(const std::string& kept) {
  removeTempFile(kept);
  if (!kept.empty()) removeTempFile(keptBasePath(kept));
}

util::Status processNewTask(const api::Client& client, const std::string& path) {
  RemoveOnExit cleanup{path};
  auto content = readFile(path);
  if (!content) return util::wrap("failed to read file", content.error());
  auto req = createRequestFromDocument(*content);
  if (!req) return std::unexpected(req.error());
  auto created = client.CreateTask(*req);
  if (created) return {};
  return keepRefusedEdit(util::wrap("failed to create task", created.error()), cleanup, *content, {}, std::nullopt, nullptr);
}

}  // namespace tui
