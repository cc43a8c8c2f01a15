#include "sync/markdown.h"

#include "sync/links.h"
#include "sync/names.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

std::string withLF(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out += content[i];
  }
  return out;
}

std::string document(const std::string& frontmatter, const std::string& body) {
  return "---\n" + frontmatter + "---\n\n" + body;
}

}  // namespace

std::string_view WithoutBOM(std::string_view content) {
  if (content.starts_with(kBOM)) content.remove_prefix(kBOM.size());
  return content;
}

bool StartsWithFrontmatter(std::string_view content) {
  content = WithoutBOM(content);
  return content.starts_with("---\n") || content.starts_with("---\r\n");
}

util::Result<std::optional<ParsedFrontmatter>> ParseFrontmatter(std::string_view raw) {
  std::string content = withLF(WithoutBOM(raw));
  if (!content.starts_with("---\n")) return std::nullopt;
  // The block runs to the first later line that is exactly "---" followed by
  // a line feed; a closing line right after the opening one is an empty block.
  std::size_t close = content.compare(4, 4, "---\n") == 0 ? 3 : content.find("\n---\n", 4);
  if (close == std::string::npos) return std::nullopt;
  frontmatter::YamlMapping empty;
  auto fields = close > 4 ? frontmatter::ReadYamlMapping(std::string_view(content).substr(4, close - 4))
                          : util::Result<frontmatter::YamlMapping>(std::move(empty));
  if (!fields) return std::unexpected(fields.error());
  return ParsedFrontmatter{std::move(*fields), std::string(text::TrimSpace(std::string_view(content).substr(close + 5)))};
}

std::string getFrontmatterString(const frontmatter::YamlMapping& frontmatter, std::string_view key) {
  auto it = frontmatter.find(std::string(key));
  return it != frontmatter.end() && it->second.isString() ? it->second.scalar : std::string();
}

std::vector<std::string> getFrontmatterStrings(const frontmatter::YamlMapping& frontmatter, std::string_view key) {
  std::vector<std::string> out;
  auto it = frontmatter.find(std::string(key));
  if (it == frontmatter.end() || it->second.kind != frontmatter::YamlValue::Kind::List) return out;
  for (const auto& item : it->second.items) {
    if (item.isString()) out.push_back(item.scalar);
  }
  return out;
}

frontmatter::YamlMapping TaskFrontmatterFields(const TaskData& task) {
  using frontmatter::YamlValue;
  frontmatter::YamlMapping fields{
      {"id", YamlValue::String(task.ID)},
      {"title", YamlValue::String(task.Title)},
      {"status", YamlValue::String(task.Status)},
      {"created_at", YamlValue::String(task.CreatedAt)},
      {"updated_at", YamlValue::String(task.UpdatedAt)},
  };
  if (!task.Tags.empty()) fields["tags"] = YamlValue::StringList(task.Tags);
  if (task.Deadline) fields["deadline"] = YamlValue::String(task.Deadline.Date());
  return fields;
}

std::string GenerateTaskFrontmatter(const TaskData& task) {
  return frontmatter::WriteYamlMapping(TaskFrontmatterFields(task));
}

std::string GenerateTaskMarkdown(const TaskData& task, const ResourceMap& resources, const TaskFilenameMap& taskFiles,
                                 const NoteFilenameMap& noteFiles) {
  std::string body;
  if (!task.Description.empty()) body = ConvertURLsToLocal(task.Description, resources, taskFiles, noteFiles);
  return document(GenerateTaskFrontmatter(task), body);
}

std::string GenerateNoteMarkdown(const NoteData& note, std::string_view taskID, const ResourceMap& resources,
                                 const TaskFilenameMap& taskFiles, const NoteFilenameMap& noteFiles) {
  using frontmatter::YamlValue;
  frontmatter::YamlMapping fields{
      {"id", YamlValue::String(note.ID)},
      {"title", YamlValue::String(DeriveNoteTitle(note.Content))},
      {"task_id", YamlValue::String(std::string(taskID))},
      {"created_at", YamlValue::String(note.CreatedAt)},
      {"updated_at", YamlValue::String(note.UpdatedAt)},
  };
  std::string body;
  if (!note.Content.empty()) body = ConvertURLsToLocal(note.Content, resources, taskFiles, noteFiles);
  return document(frontmatter::WriteYamlMapping(fields), body);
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
