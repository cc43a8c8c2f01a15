/*
 * Plain helpers for command text: truncation forwarded to text::Truncate, joining, tag formatting
 * and the case-insensitive status filter.
 */
#include "cmd/text.h"

namespace cmd {

std::string truncate(std::string_view text, std::size_t width) { return text::Truncate(text, width); }

// Example: {"a","b"} with ", " gives "a, b", and no items give an empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::string formatTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ' ';
    out += '#';
    out += tag;
  }
  return out;
}

std::vector<api::Task> filterTasksByStatus(const std::vector<api::Task>& tasks, std::string_view status) {
  std::vector<api::Task> kept;
  for (const auto& task : tasks)
    if (text::EqualFold(task.status, status)) kept.push_back(task);
  return kept;
}

}  // namespace cmd
