// Subcommands of `query`, attached by the query command, and the handlers of
// the query family.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>

#include "cli/command.h"
#include "util/result.h"

namespace api {
class Client;
struct Board;
struct BoardColumn;
}  // namespace api

#include "term/tty.h"

namespace cmd {

std::unique_ptr<cli::Command> newQueryBoardCommand();
std::unique_ptr<cli::Command> newQueryHelpCommand();

util::Status runQuery(cli::Command& command, const cli::Args& args);
util::Status runQueryHelp(cli::Command& command, const cli::Args& args);
util::Status runQueryBoard(cli::Command& command, const cli::Args& args);

// Runs one query within a board and prints one page of its result. The board
// reply has no page count, so it is worked out from the total and `limit`; a
// limit of 0 or less counts as one page.
util::Status printQueryResult(term::Output out, const api::Client& client, std::string_view boardID,
                              std::string_view query, std::int64_t page, std::int64_t limit);

// The one column whose name contains `text`, ignoring case. No match and
// several matches are errors that name the candidates.
util::Result<api::BoardColumn> resolveColumn(const api::Board& board, std::string_view text);

// The number of pages `total` items fill at `limit` per page, rounded up; one
// page when the limit is 0 or less.
std::int64_t pageCount(std::int64_t total, std::int64_t limit);

}  // namespace cmd
