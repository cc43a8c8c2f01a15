/*
 * Provides `query help`, which writes a fixed reference of the query language to the command's
 * output without reading configuration or contacting the service. The reference covers operators,
 * built-in and custom fields, patterns, date forms, examples, flags and tips. The flag defaults it
 * lists (page 1, limit 50, order desc) are typed into the text by hand. They have to be kept in
 * step with the defaults newQueryCommand sets, because nothing links the two.
 */
#include "cmd/commands.h"
#include "cmd/query.h"

namespace cmd {

namespace {

// Printed as is: it opens with an empty line and ends with a line break, and
// the command adds one more.
constexpr std::string_view kQuerySyntaxReference = R"txt(
QUERY SYNTAX REFERENCE
======================

The query command supports SQL-like filtering syntax for searching tasks.

OPERATORS
---------
  =              Equal to
  !=             Not equal to
  >              Greater than
  <              Less than
  >=             Greater than or equal to
  <=             Less than or equal to
  LIKE           Pattern matching (case-sensitive)
  ILIKE          Pattern matching (case-insensitive)
  IN             Set membership
  CONTAINS_ALL   Array contains all specified values

LOGICAL OPERATORS
-----------------
  AND            Both conditions must be true
  OR             Either condition can be true
  ()             Grouping for complex expressions

BUILT-IN FIELDS
---------------
  title          Task title (string)
  description    Task description (string)
  status         Task status: 'todo', 'in-progress', 'done' (string)
  tags           Task tags (array)
  deadline       Task deadline (date/timestamp)
  created_at     Creation timestamp
  updated_at     Last update timestamp
  check_in_count Number of check-ins (integer)

CUSTOM FIELDS
-------------
You can also query custom fields using the cf. prefix:

  cf.priority      Custom priority field
  cf.category      Custom category field
  cf.project       Custom project field
  cf.estimate      Custom time estimate
  cf.<any_field>   Any custom field you've added

PATTERN MATCHING
----------------
Use % as a wildcard in LIKE/ILIKE patterns:
  %text      Matches anything ending with "text"
  text%      Matches anything starting with "text"
  %text%     Matches anything containing "text"

DATE FORMATS
------------
Dates can be specified in these formats:
  '2024-12-31'              Date only
  '2024-12-31T23:59:59'     Date and time
  '2024-12-31T23:59:59Z'    Date and time with timezone

EXAMPLES
--------

Basic Filtering:
  qv query "status = 'todo'"
  qv query "status != 'done'"
  qv query "title = 'Fix login bug'"

Pattern Matching:
  qv query "title LIKE '%bug%'"
  qv query "title ILIKE '%urgent%'"              # Case-insensitive
  qv query "description ILIKE '%refactor%'"

Set Membership:
  qv query "status IN ('todo', 'in-progress')"
  qv query "status IN ('done')"

Array Queries:
  qv query "tags CONTAINS_ALL ('work')"
  qv query "tags CONTAINS_ALL ('work', 'urgent')"

Date Comparisons:
  qv query "deadline < '2024-12-31'"
  qv query "deadline >= '2024-01-01'"
  qv query "created_at > '2024-06-01'"

Numeric Comparisons:
  qv query "check_in_count > 5"
  qv query "check_in_count >= 10"

Custom Fields:
  qv query "cf.priority = 'high'"
  qv query "cf.project ILIKE '%backend%'"
  qv query "cf.estimate > 4"

Combined Conditions:
  qv query "status = 'todo' AND title ILIKE '%bug%'"
  qv query "status IN ('todo', 'in-progress') AND tags CONTAINS_ALL ('urgent')"
  qv query "(status = 'todo' OR status = 'doing') AND deadline < '2024-12-31'"
  qv query "status != 'done' AND cf.priority = 'high'"

With Sorting and Pagination:
  qv query "status = 'todo'" --sort deadline --order asc
  qv query "tags CONTAINS_ALL ('work')" --sort created_at --order desc
  qv query "status != 'done'" --page 2 --limit 20

FLAGS
-----
  --page int       Page number, 1-indexed (default: 1)
  --limit int      Items per page (default: 50)
  --sort string    Sort by field (title, deadline, created_at, updated_at)
  --order string   Sort direction: asc or desc (default: desc)

TIPS
----
1. Always quote string values with single quotes: 'value'
2. Use ILIKE instead of LIKE for case-insensitive searches
3. Combine multiple conditions with AND/OR for precise filtering
4. Custom metadata fields let you query any data you've stored on tasks
5. Use parentheses to group complex expressions
)txt";

}  // namespace

// Needs no configuration and cannot fail: it is the reference users reach
// for when a query was refused.
util::Status runQueryHelp(cli::Command& command, const cli::Args&) {
  // Writes to the command's own output stream rather than directly to standard output. The extra
  // newline leaves one blank line under the closing tips.
  command.out() << kQuerySyntaxReference << '\n';
  return {};
}

// It is reached as `qv query help`. runQuery never calls it; with no query it prints only its own
// help string.
std::unique_ptr<cli::Command> newQueryHelpCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "help";
  command->shortText = "Show detailed query syntax documentation";
  command->longText = "Display comprehensive documentation for the query language syntax";
  command->run = runQueryHelp;
  return command;
}

}  // namespace cmd
