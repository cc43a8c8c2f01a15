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

}  // namespace tui
