// The human forms of comments: the one-line entries of thread and recent
// listings with their relative ages, and the detail view of one comment with
// its replies.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "api/task.h"
#include "api/time.h"

namespace cmd {

// Line feeds become spaces, then a text longer than `width` bytes is cut to
// its first width-3 bytes and "..." (never inside a character).
std::string commentTruncateStr(std::string_view text, std::size_t width);

// "just now" under a minute (a time in the future included), else whole
// minutes "5m", hours "3h" or days "2d", rounded down. An unset time counts
// from the zero time 0001-01-01T00:00:00Z.
std::string commentTimeAgo(const api::Time& time, const api::Time& now);

// Resolved by its status word or by its flag.
bool commentIsResolved(const api::Comment& comment);

// One line of the thread view: short ID, quoted anchor, author, age,
// reply count and a resolved mark.
void printCommentLine(const api::Comment& comment, const api::Time& now, std::ostream& out, bool toTerminal);

// The comment with its anchor, author, time, status and content, then each
// reply.
void printCommentDetail(const api::Comment& comment, std::ostream& out, bool toTerminal);

}  // namespace cmd
