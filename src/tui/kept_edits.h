// Where the terminal UI keeps an edit it could not save, and how it finds it
// again: a private folder of the user's, one file per kept edit named after
// the service that holds its task and the task, so that a later run's edit
// key opens it as the run that kept it would, through whichever context
// reaches that service, and never on another service's task of the same ID.
// Beside each kept text, PATH.base holds the text the edit started from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tui {

// The folder: "edits" in qv's configuration folder, made 0700 when missing.
// Only a real folder of the user's that no one else may enter is used: a
// link, someone else's folder or a file there fails with "the folder of kept
// edits PATH is ...; remove it". One the user owns with wider permissions is
// narrowed to 0700.
util::Result<std::string> keptEditsFolder();

// The service a kept edit belongs to, from the address a client sends to
// (its base URL): the server's identity (api::ServerIdentity), so that every
// spelling of one address finds the same edits and no other service does.
std::string keptEditService(std::string_view apiURL);

// The task's kept edits on `service` (keptEditService), the newest last (by
// when each was last written). None when the folder does not exist yet.
util::Result<std::vector<std::string>> findKeptEdits(std::string_view service, std::string_view taskID);

// The task's edits the previous version kept, filed by the name of the
// context they were made in rather than by the service. They say nothing of
// the service they were meant for.
util::Result<std::vector<std::string>> findEarlierKeptEdits(std::string_view context, std::string_view taskID);

// Files an edit found by findEarlierKeptEdits under `service`, with its
// base; returns its new path. Its text and base are moved, never copied, so
// that one edit is never found twice.
util::Result<std::string> refileKeptEdit(const std::string& path, std::string_view service, std::string_view taskID);

// Keeps `text` as a new kept edit of the task on `service`, private and
// never half written. Errors name the folder or the file.
util::Result<std::string> keepNewEdit(std::string_view service, std::string_view taskID, std::string_view text);

// Writes `text` over the kept edit `path` at once (the file is replaced,
// never half written), private to the user.
util::Status replaceKeptEdit(const std::string& path, std::string_view text);

// Where the text a kept edit started from stays: beside it, PATH.base.
std::string keptBasePath(const std::string& kept);

// The text of a kept edit, to hand to the editor. It is read only from a
// private regular file of the user's, never through a link. Fails with
// "cannot use the edit kept in PATH: REASON; WHAT TO DO" (for a file of the
// user's that others may read, how to make it private first); `missing` is set
// when the file is gone (the user removed it).
util::Result<std::string> readKeptEdit(const std::string& path, bool* missing = nullptr);

// The text the edit kept in `kept` started from; none when its base is not
// there (removed, or never written). A base that is not a private regular
// file of the user's is no proof of what the user saw: "cannot use
// PATH.base: REASON; WHAT TO DO" (for a file of the user's that others may
// read, how to make it private first).
util::Result<std::optional<std::string>> readKeptBase(const std::string& kept);

// Removes a kept edit and its base; missing files are not an error.
void removeKeptEdit(const std::string& kept);

// Removes the base of a kept edit whose text is gone (the user removed it).
// The text's name is left alone: another UI may be putting a text there
// that it took aside to check.
void removeLeftBase(const std::string& kept);

// What a kept edit held when a save read it: the digests of its text and of
// its base (none when it had no base). Two UIs may open one kept edit, and
// the one whose save ends first must not take the other's text with it: a
// save removes or replaces the kept edit only while it still holds this.
struct keptEditRead {
  std::string text;
  std::optional<std::string> base;
};
// The digests of a kept text and base as read. When a digest cannot be
// taken the result matches no file, so the file stays.
keptEditRead keptAsRead(std::string_view text, const std::optional<std::string>& base);

// Removes the kept edit `path` of the task on `service`, with its base, when
// it still holds what `read` says; otherwise it stays and the result is
// where: another edit was kept there since it was read. A kept edit already
// gone is no error (none). The text is first renamed aside, so that what is
// checked is what goes: a write to `path` between the two makes a new file
// there, which stays. An edit taken aside that is not the one read goes back
// to `path`, or, when a newer one was kept there meanwhile, becomes a kept
// edit of the task under a new name. The base goes only when it too holds
// what was read. A run that ends while a text is aside leaves it under a
// name findKeptEdits still finds.
util::Result<std::optional<std::string>> removeKeptEditAsRead(std::string_view service, std::string_view taskID,
                                                              const std::string& path, const keptEditRead& read);

// Where replaceKeptEditAsRead put a text: `path`, and, when the kept edit no
// longer held what was read, where that other edit stays.
struct keptEditPlaced {
  std::string path;
  std::string another;
};

// Puts `text` in place of the kept edit `path` of the task on `service`
// when it still holds what `read` says (or is gone); otherwise the other
// edit stays and `text` becomes a new kept edit of the task. Checked as
// removeKeptEditAsRead checks. The base is the caller's to write beside the
// path returned.
util::Result<keptEditPlaced> replaceKeptEditAsRead(std::string_view service, std::string_view taskID,
                                                   const std::string& path, const keptEditRead& read,
                                                   std::string_view text);

}  // namespace tui
