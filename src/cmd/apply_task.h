// Applies a markdown task document: `id` in the frontmatter updates that
// task, `board` creates the task on that board, and anything else creates a
// plain task. The messages name what the service answered, not what the
// document asked for.
#pragma once

#include <iostream>
#include <string_view>

#include "api/client.h"
#include "cmd/frontmatter.h"
#include "util/result.h"

namespace cmd {

// `sourceName` is the path the document was read from, or "-" for standard
// input; a new task without a title is named after the file.
util::Status applyTaskFromContent(std::string_view content, std::string_view sourceName,
                                  std::ostream& out = std::cout);

util::Status runTaskApplyCreate(const api::Client& client, const FrontmatterFields& fields, std::string_view body,
                                std::string_view sourceName, std::ostream& out = std::cout);

// `boardID` is already resolved; the board is read for its name first, and
// nothing is created when that fails.
util::Status runTaskApplyCreateInBoard(const api::Client& client, std::string_view boardID,
                                       const FrontmatterFields& fields, std::string_view body,
                                       std::string_view sourceName, std::ostream& out = std::cout);

util::Status runTaskApplyUpdate(const api::Client& client, std::string_view taskID, const FrontmatterFields& fields,
                                std::string_view body, std::ostream& out = std::cout);

// The title a new task gets: the `title` key, else the body's first line,
// else the source file's name, else "Untitled".
std::string newTaskTitle(const FrontmatterFields& fields, std::string_view body, std::string_view sourceName);

}  // namespace cmd
