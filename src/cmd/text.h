// Small text functions that keep task tables, messages and board views alike:
// short identifiers, truncation, tags, the status filter, and the guard that
// keeps service-provided text from driving the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/task.h"

namespace cmd {

// The first 8 bytes of an identifier, or the whole identifier when shorter.
std::string shortTaskID(std::string_view id);

// The text when it fits in `width` bytes; otherwise its first width-3 bytes
// and "...". The cut never splits a UTF-8 character: it backs off to the
// start of the character it would split, so the result may be shorter.
std::string truncate(std::string_view text, std::size_t width);

// The items with `separator` between each two.
std::string join(const std::vector<std::string>& items, std::string_view separator);

// "#a #b": each tag prefixed with "#", joined by one space.
std::string formatTags(const std::vector<std::string>& tags);

// The tasks whose status equals `status` ignoring case (simple Unicode case
// folding), in the order given.
std::vector<api::Task> filterTasksByStatus(const std::vector<api::Task>& tasks, std::string_view status);

// Whether two texts are equal under simple Unicode case folding. Bytes that
// are not valid UTF-8 compare as themselves.
bool equalFold(std::string_view a, std::string_view b);

// The text with every letter in lower case (simple Unicode mappings); bytes
// that are not valid UTF-8 are kept.
std::string toLower(std::string_view text);

// Replaces C0 and C1 control characters other than newline and tab, DEL, and
// bytes that are not valid UTF-8 with U+FFFD.
std::string replaceControlCharacters(std::string_view text);

// The text without leading and trailing Unicode white space (spaces, tabs,
// line breaks, no-break and other wide spaces); a byte-order mark is not
// white space.
std::string_view trimSpace(std::string_view text);

// Whether standard output is a terminal; asked of the system once per process.
bool stdoutIsTerminal();

// Text that came from the service, as human views print it: with control
// characters replaced when it goes to a terminal, so a shared task cannot send
// escape sequences to the user's screen; unchanged otherwise (pipes and files
// get the bytes as stored). Document output never goes through here.
std::string displayText(std::string_view text, bool toTerminal = stdoutIsTerminal());

// Whether standard error is a terminal; asked of the system once per process.
bool stderrIsTerminal();

// Text that came from the service, placed in an error message (ambiguity
// lists, candidate names). Errors are printed on standard error, so that is
// the stream whose terminal is protected, wherever standard output goes.
std::string errorText(std::string_view text);

}  // namespace cmd
