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
#include "text/strings.h"
#include "text/utf8.h"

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

// Where a new task the service refused stays: the edited file itself, made
// readable by the user alone (an editor may have saved it anew with wider
// permissions), or, when that file is no longer a plain file of ours, a new
// private copy of the text that was read from it. No task holds it, so no
// later run looks for it by name.
util::Result<std::string> keepInPlace(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    const bool kept = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (kept) return path;
  }
  auto copy = writeTempFile("qv-new-task-", ".md", content);
  if (copy) removeTempFile(path);
  return copy;
}

// Where an edit of a task that was not saved whole stays: the kept edit the
// editor opened, in its place (the user wrote the new text from the old
// one, and one file per edit is what the status line names), else a new
// kept edit of the task, which a later run finds by its service and task.
// Another UI's text kept in that place since it opened stays there.
util::Result<std::string> keepEdit(editSave& save, const std::string& taskID, std::string_view content) {
  if (!save.fromKept.empty()) {
    auto placed = replaceKeptEditAsRead(save.service, taskID, save.fromKept, save.fromKeptRead, content);
    if (placed) {
      save.anotherKept = placed->another;
      return placed->path;
    }
  }
  return keepNewEdit(save.service, taskID, content);
}

// Beside a kept edit, the text it started from, as private as the edit and
// never half written: a save of the kept text later measures the user's
// changes against it.
util::Status keepBase(const std::string& kept, std::string_view base) {
  return fileio::WriteFileAtomic(keptBasePath(kept), base, 0600);
}

// The typing is not lost with the request: the edit stays where `kept`
// put it, or, when it could not be kept, in the edited file itself. Returns
// the note that says where, "(the edit is kept in PATH)"; `keptIn` gets
// the path. The edit's `base` stays beside it.
std::string keepAndSay(const util::Result<std::string>& kept, RemoveOnExit& cleanup,
                       std::optional<std::string_view> base, std::string* keptIn, std::string_view another = {}) {
  std::string where;
  std::string note;
  if (!kept) {
    // The text could not be kept elsewhere: the file stays as it is rather
    // than take the text with it.
    cleanup.keep = true;
    where = cleanup.path;
    ::chmod(where.c_str(), 0600);
    note = fmt::format(" (the edit is left in {}: {}", where, kept.error().message);
  } else {
    cleanup.keep = *kept == cleanup.path;
    where = *kept;
    note = fmt::format(" (the edit is kept in {}", where);
  }
  // Without its base a later save would send back values the user never
  // touched: the user is told.
  if (base) {
    if (auto written = keepBase(where, *base); !written)
      note += fmt::format("; what it started from could not be kept: {}", written.error().message);
  }
  if (!another.empty()) note += "; " + anotherEditKept(another);
  note += ")";
  if (keptIn != nullptr) *keptIn = where;
  return note;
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
  // Refused again, a kept edit keeps the base it had: the user's changes
  // are still measured from what they first saw. One kept without a base
  // gets the service's version it was compared with.
  auto keptFrom = [&](std::string message, std::string_view base) -> util::Status {
    auto where = keepEdit(save, taskID, *content);
    message += keepAndSay(where, cleanup, base, &save.keptIn, save.anotherKept);
    return util::fail(std::move(message));
  };
  auto kept = [&](std::string message) { return keptFrom(std::move(message), save.startedFrom()); };
  auto req = updateRequestFromDocument(*content, save.startedFrom());
  // A kept edit closed as it was handed over is no decision: the user may
  // only have looked (at a conflict, say) before checking the task. Its
  // text and base stay as they were, the user's values with them.
  if (!save.fromKept.empty() && *content == save.offered && (!req || !save.shown.empty())) {
    save.keptIn = save.fromKept;
    return util::fail(fmt::format(
        "the editor was closed without a change, so nothing was sent; the edit kept in {} stays: remove that file "
        "to drop it",
        save.fromKept));
  }
  // Bytes that are not text would reach the service as U+FFFD each, changed
  // without a word: nothing of such an edit is sent.
  if (const auto line = text::FirstInvalidUTF8Line(*content); line != 0)
    return kept(text::InvalidUTF8Message("the edited task", line) + "; nothing was sent");
  if (!req) {
    // A kept edit taken back holds nothing the task needs: kept on, it
    // would come back at the next edit and send what the user undid.
    if (save.fromKept.empty()) return std::unexpected(req.error());
    auto removed = removeKeptEditAsRead(save.service, taskID, save.fromKept, save.fromKeptRead);
    if (!removed)
      return util::fail(fmt::format("{}; the edit kept in {} could not be removed: {}", req.error().message,
                                    save.fromKept, removed.error().message));
    if (*removed) {
      save.anotherKept = **removed;
      return util::fail(fmt::format("{}; {}", req.error().message, anotherEditKept(**removed)));
    }
    return util::fail(fmt::format("{}; the edit kept in {} is removed", req.error().message, save.fromKept));
  }
  // What the service holds now decides each field: one a colleague changed
  // since the edit began is not sent over their change. An edit that
  // started from nothing has no version to tell such a change by. The read
  // stands right before the write it guards.
  if (!save.startedFrom().empty()) {
    auto current = client.GetTask(taskID);
    if (!current) return kept(util::wrap("failed to read the task before saving", current.error()).error().message);
    save.conflicts = changedOnBothSides(*content, save.startedFrom(), taskToApplyFormat(*current));
    leaveOut(*req, save.conflicts);
  }
  if (req->title || req->status || !req->tags.empty() || req->kickoff || req->deadline || req->description) {
    auto updated = client.UpdateTask(taskID, *req);
    if (!updated) return kept(util::wrap("failed to update task", updated.error()).error().message);
    save.sent = true;
  }
  if (save.conflicts.empty()) {
    save.saved = std::move(*content);
    return {};
  }
  const bool one = save.conflicts.size() == 1;
  auto message = fmt::format("{} changed on the service since this edit began, so {} not sent; e opens the edit with "
                             "the service's {} in view",
                             text::JoinAsList(save.conflicts, "and"), one ? "it was" : "they were",
                             one ? "value" : "values");
  // What went out is settled: measured from the version it made, a
  // colleague's later change to it is theirs, not a change to send back.
  if (save.sent) return keptFrom(std::move(message), settledBase(*content, save.startedFrom(), save.conflicts));
  return kept(std::move(message));
}

util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path) {
  editSave save;
  return processEditedTask(client, taskID, path, save);
}

std::vector<std::string> settleKeptEdits(const editSave& save, const std::string& taskID,
                                         const std::vector<std::string>& kept) {
  std::vector<std::pair<std::string, keptEditRead>> settled;
  if (!save.fromKept.empty()) settled.emplace_back(save.fromKept, save.fromKeptRead);
  for (const auto& file : kept) {
    if (file == save.fromKept) continue;
    // Only proof lets an edit go: a text or a base that cannot be read is
    // no proof.
    auto text = readKeptEdit(file);
    auto base = readKeptBase(file);
    if (!text || !base) continue;
    if (editHeldIn(*text, base->has_value() ? **base : save.given, save.saved, save.startedFrom()))
      settled.emplace_back(file, keptAsRead(*text, *base));
  }
  std::vector<std::string> stayed;
  for (const auto& [file, read] : settled) {
    // One that cannot be checked stays as it is: nothing says it is done.
    auto removed = removeKeptEditAsRead(save.service, taskID, file, read);
    if (removed && *removed) stayed.push_back(**removed);
  }
  return stayed;
}

std::string anotherEditKept(std::string_view path) {
  return fmt::format("another edit was kept in {} since this one opened, and it stays", path);
}

util::Status processNewTask(const api::Client& client, const std::string& path) {
  RemoveOnExit cleanup{path};
  auto content = readFile(path);
  if (!content) return util::wrap("failed to read file", content.error());
  if (const auto line = text::FirstInvalidUTF8Line(*content); line != 0) {
    auto refused = util::fail(text::InvalidUTF8Message("the new task", line) + "; nothing was sent");
    refused.error().message += keepAndSay(keepInPlace(path, *content), cleanup, std::nullopt, nullptr);
    return refused;
  }
  auto req = createRequestFromDocument(*content);
  if (!req) return std::unexpected(req.error());
  auto created = client.CreateTask(*req);
  if (created) return {};
  auto failed = util::wrap("failed to create task", created.error());
  failed.error().message += keepAndSay(keepInPlace(path, *content), cleanup, std::nullopt, nullptr);
  return failed;
}

}  // namespace tui
