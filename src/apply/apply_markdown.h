// The markdown side of `apply -f`: one task, note or comment document with a
// frontmatter block. The YAML side is apply/apply_yaml.h.
#pragma once

#include <string_view>

#include "apply/apply_yaml.h"
#include "util/result.h"

namespace apply {

// One markdown document: a note or comment document when its frontmatter
// says so, else a task document. `sourceName` is the path, or "-".
util::Status applyMarkdownContent(std::string_view content, std::string_view sourceName,
                                  const ApplyContext& ctx);
util::Status applyNoteFromContent(std::string_view content, const ApplyContext& ctx);
util::Status applyCommentFromContent(std::string_view content, const ApplyContext& ctx);

}  // namespace apply
