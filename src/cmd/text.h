// Small text functions that keep task tables, messages and board views alike:
// truncation, tags and the status filter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/task.h"
#include "term/tty.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace cmd {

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

// The Unicode and terminal helpers live in text/ and term/; these names stay
// for the command code that uses them.
inline bool equalFold(std::string_view a, std::string_view b) { return text::EqualFold(a, b); }
inline std::string toLower(std::string_view s) { return text::ToLower(s); }
inline std::string replaceControlCharacters(std::string_view s) { return text::TerminalSafe(s); }
inline std::string_view trimSpace(std::string_view s) { return text::TrimSpace(s); }

// Text that came from the service, as human views print it: with control
// characters replaced when it goes to a terminal (the printer's
// term::Output says whether it does), so a shared task cannot send
// escape sequences to the user's screen; unchanged otherwise (pipes and files
// get the bytes as stored). Document output never goes through here.
inline std::string displayText(std::string_view s, bool toTerminal) {
  return text::DisplayText(s, toTerminal);
}

// Text that came from the service, placed in an error message (ambiguity
// lists, candidate names). Errors are printed on standard error, so that is
// the stream whose terminal is protected, wherever standard output goes.
inline std::string errorText(std::string_view s) { return text::DisplayText(s, term::StderrIsTerminal()); }

}  // namespace cmd
