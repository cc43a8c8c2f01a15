#include "sync/markdown.h"

#include "api/time.h"
#include "frontmatter/frontmatter.h"
#include "sync/links.h"
#include "sync/names.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

std::string withLF(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  // Copied a line at a time: most files have no carriage return at all.
  for (std::size_t from = 0; from < content.size();) {
    std::size_t crlf = content.find("\r\n", from);
    if (crlf == std::string_view::npos) crlf = content.size();
    out.append(content.substr(from, crlf - from));
    from = crlf + 1;  // the line feed starts the next piece
  }
  return out;
}

// A frontmatter may hold whatever the service sends, as the writer writes
// it: a title as large as a reply, each byte escaped at most four times
// over. Beyond that, or nested or expanded by aliases past what a
// frontmatter plausibly holds, a file is refused rather than built.
const yaml::Limits& frontmatterLimits() {
  static const yaml::Limits limits{.name = "frontmatter",
                                   .maxBytes = std::size_t{256} << 20,
                                   .maxDepth = 64,
                                   .maxNodes = 100000,
                                   .maxScalarBytes = 16u << 20,
                                   .aliases = true};
  return limits;
}

std::string document(const std::string& frontmatter, const std::string& body) {
  return "---\n" + frontmatter + "---\n\n" + body;
}

}  // namespace

std::optional<std::string> DeadlineToSend(std::string_view written) {
  std::string sent = frontmatter::NormalizeDeadline(written);
  if (!api::Time::Parse(sent)) return std::nullopt;
  return sent;
}

namespace {

// A date alone: both spellings it takes, YYYY-MM-DD and YYYY/MM/DD, are ten
// characters, and every time is longer.
bool isDateAlone(std::string_view written) { return text::TrimSpace(written).size() == 10; }

}  // namespace

bool DeadlineHeld(std::string_view written, const api::Time& service) {
  if (text::TrimSpace(written).empty()) return true;
  auto sent = DeadlineToSend(written);
  if (!sent || !service) return false;
  if (isDateAlone(written)) return sent->substr(0, 10) == service.Date();
  auto instant = api::Time::Parse(*sent);
  return instant && compareInstants(*instant, service) == std::strong_ordering::equal;
}

std::string_view WithoutBOM(std::string_view content) {
  if (content.starts_with(kBOM)) content.remove_prefix(kBOM.size());
  return content;
}

bool StartsWithFrontmatter(std::string_view content) {
  content = WithoutBOM(content);
  return content.starts_with("---\n") || content.starts_with("---\r\n");
}

util::Result<std::optional<ParsedFrontmatter>> ParseFrontmatter(std::string_view raw) {
  const std::string_view content = WithoutBOM(raw);
  // The delimiter lines end in LF or in CR LF, as an editor saves them.
  auto delimiterEnd = [&](std::size_t at) -> std::size_t {
    if (content.compare(at, 4, "---\n") == 0) return at + 4;
    if (content.compare(at, 5, "---\r\n") == 0) return at + 5;
    return std::string_view::npos;
  };
  const std::size_t open = delimiterEnd(0);
  if (open == std::string_view::npos) return std::nullopt;
  // The block runs to the first later line that is exactly "---"; a closing
  // line right after the opening one is an empty block.
  std::size_t close = open;
  std::size_t bodyAt = delimiterEnd(close);
  while (bodyAt == std::string_view::npos) {
    close = content.find('\n', close);
    if (close == std::string_view::npos) return std::nullopt;
    bodyAt = delimiterEnd(++close);
  }
  // The block keeps the line end of its last line: a value that ends in a
  // line feed reads back with it.
  const std::string block = withLF(content.substr(open, close - open));
  yaml::Mapping empty;
  auto fields = !block.empty() ? yaml::ReadMapping(block, frontmatterLimits())
                               : util::Result<yaml::Mapping>(std::move(empty));
  if (!fields) return std::unexpected(fields.error());
  // The body is read as written, carriage returns and all; only a file whose
  // delimiters end in CR LF has its line ends read as LF.
  std::string body(content.substr(bodyAt));
  if (content[bodyAt - 2] == '\r') body = withLF(body);
  return ParsedFrontmatter{std::move(*fields), std::string(text::TrimSpace(body))};
}

std::string getFrontmatterString(const yaml::Mapping& frontmatter, std::string_view key) {
  auto it = frontmatter.find(std::string(key));
  return it != frontmatter.end() && it->second.isText() ? it->second.text : std::string();
}

std::vector<std::string> getFrontmatterStrings(const yaml::Mapping& frontmatter, std::string_view key) {
  std::vector<std::string> out;
  auto it = frontmatter.find(std::string(key));
  if (it == frontmatter.end() || it->second.type != yaml::Value::Type::List) return out;
  for (const auto& item : it->second.items) {
    if (item.isText()) out.push_back(item.text);
  }
  return out;
}

yaml::Mapping TaskFrontmatterFields(const TaskData& task) {
  using YamlValue = yaml::Value;
  yaml::Mapping fields{
      {"id", YamlValue::Text(task.ID)},
      {"title", YamlValue::Text(task.Title)},
      {"status", YamlValue::Text(task.Status)},
      {"created_at", YamlValue::Text(task.CreatedAt)},
      {"updated_at", YamlValue::Text(task.UpdatedAt)},
  };
  if (!task.Tags.empty()) fields["tags"] = YamlValue::TextList(task.Tags);
  if (task.Deadline) fields["deadline"] = YamlValue::Text(task.Deadline.Date());
  return fields;
}

std::string GenerateTaskFrontmatter(const TaskData& task) {
  return yaml::WriteMapping(TaskFrontmatterFields(task));
}

std::string GenerateTaskMarkdown(const TaskData& task, const ResourceMap& resources, const TaskFilenameMap& taskFiles,
                                 const NoteFilenameMap& noteFiles) {
  std::string body;
  if (!task.Description.empty()) body = ConvertURLsToLocal(task.Description, resources, taskFiles, noteFiles);
  return document(GenerateTaskFrontmatter(task), body);
}

std::string GenerateNoteMarkdown(const NoteData& note, std::string_view taskID, const ResourceMap& resources,
                                 const TaskFilenameMap& taskFiles, const NoteFilenameMap& noteFiles) {
  using YamlValue = yaml::Value;
  yaml::Mapping fields{
      {"id", YamlValue::Text(note.ID)},
      {"title", YamlValue::Text(DeriveNoteTitle(note.Content))},
      {"task_id", YamlValue::Text(std::string(taskID))},
      {"created_at", YamlValue::Text(note.CreatedAt)},
      {"updated_at", YamlValue::Text(note.UpdatedAt)},
  };
  std::string body;
  if (!note.Content.empty()) body = ConvertURLsToLocal(note.Content, resources, taskFiles, noteFiles);
  return document(yaml::WriteMapping(fields), body);
}

bool IsUUID(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace qvsync
