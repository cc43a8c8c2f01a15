// One sync file: the YAML frontmatter between two "---" lines, then the
// body. Task files carry id, title, status, tags, deadline and the service's
// times; note files carry their note's id and their task's task_id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/writer.h"
#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

struct ParsedFrontmatter {
  yaml::Mapping Frontmatter;
  std::string Body;  // trimmed of white space at both ends
};

// A UTF-8 byte-order mark some editors put first: read past, and kept when
// the engine rewrites such a file.
inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";
std::string_view WithoutBOM(std::string_view content);

// Whether the text opens with a frontmatter delimiter line.
bool StartsWithFrontmatter(std::string_view content);

// The frontmatter and body of a file, as the writers wrote them; a file
// whose delimiter lines end in CR LF reads with LF line ends. Absent
// when the text has no complete frontmatter block; an error when it has one
// that is not a YAML mapping.
util::Result<std::optional<ParsedFrontmatter>> ParseFrontmatter(std::string_view content);

// The value of `key` when it is a string, else "".
std::string getFrontmatterString(const yaml::Mapping& frontmatter, std::string_view key);

// The string items of `key` when it holds a list; other items are dropped.
std::vector<std::string> getFrontmatterStrings(const yaml::Mapping& frontmatter, std::string_view key);

// The deadline a task file's line gives, as push sends it: a date alone is
// that day at midnight UTC, a whole time goes as written (in the spellings
// other commands take). Absent when the text is neither a date nor a time.
std::optional<std::string> DeadlineToSend(std::string_view written);

// Whether the service's deadline is the one a file's line says: the same day
// for a date alone (a pulled file shows the day in the deadline's own
// offset), the same instant for a whole time, however the service spells it.
// A blank line says nothing, so it holds any deadline.
bool DeadlineHeld(std::string_view written, const api::Time& service);

// The keys a task file's frontmatter is made of, in the writer's form.
yaml::Mapping TaskFrontmatterFields(const TaskData& task);

std::string GenerateTaskFrontmatter(const TaskData& task);
std::string GenerateTaskMarkdown(const TaskData& task, const ResourceMap& resources, const TaskFilenameMap& taskFiles,
                                 const NoteFilenameMap& noteFiles);
std::string GenerateNoteMarkdown(const NoteData& note, std::string_view taskID, const ResourceMap& resources,
                                 const TaskFilenameMap& taskFiles, const NoteFilenameMap& noteFiles);

// Whether the text has the shape of a service identifier (a UUID).
bool IsUUID(std::string_view id);

}  // namespace qvsync
