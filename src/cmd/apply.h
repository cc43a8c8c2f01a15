// `apply -f`: reads one file (or standard input) and applies what it holds:
// a markdown task, note or comment document, or a stream of YAML resource
// documents (cmd/apply_yaml.h).
#pragma once

#include <string_view>

#include "cmd/apply_yaml.h"
#include "util/result.h"

namespace cmd {

// The file named by --file ("-" for standard input), by its extension.
util::Status runApply(std::string_view file, const ApplyContext& ctx);

// One markdown document: a note or comment document when its frontmatter
// says so, else a task document. `sourceName` is the path, or "-".
util::Status applyMarkdownContent(std::string_view content, std::string_view sourceName,
                                  const ApplyContext& ctx);
util::Status applyNoteFromContent(std::string_view content, const ApplyContext& ctx);
util::Status applyCommentFromContent(std::string_view content, const ApplyContext& ctx);

}  // namespace cmd
