// Turns what a user typed into the full identifier the service expects: a
// 36-byte argument is taken as a full ID without a request; anything shorter
// is matched against a freshly fetched list (nothing is cached between calls).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/client.h"
#include "util/result.h"

namespace resolve {

// Refuses an identifier that is empty or white space only, before any
// request: "<what> must not be empty". An empty prefix would match every
// record, and a command acting on "the only match" must never get one from
// an unset variable.
util::Status RequireIdentifier(std::string_view arg, std::string_view what);

// A task ID, or a unique case-sensitive prefix of one.
util::Result<std::string> TaskID(const api::Client& client, std::string_view arg);

// A note ID, or a unique case-sensitive prefix among the notes of one task.
util::Result<std::string> NoteID(const api::Client& client, std::string_view taskID, std::string_view arg);

// A comment ID, or a unique case-sensitive prefix among the comments of one
// task and their replies.
util::Result<std::string> CommentID(const api::Client& client, std::string_view taskID, std::string_view arg);

// A board ID (36 bytes, taken as is) or a whole board name matched ignoring
// letter case among the owned boards, then the shared ones. Board IDs are
// never matched by prefix.
util::Result<std::string> BoardByName(const api::Client& client, std::string_view arg);

// Among the boards of a listing, owned then shared: the one whose ID is
// `arg` or begins with it (case-sensitive), as task IDs resolve; none when
// no ID does; the ambiguity error naming each match when several do.
util::Result<std::optional<api::BoardWithMeta>> BoardByIDPrefix(const api::BoardListResponse& boards,
                                                                std::string_view arg);

}  // namespace resolve
