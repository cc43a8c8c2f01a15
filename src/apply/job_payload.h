// Which payload keys a scheduled job's type reads, shared by the document
// writer and the reader so that what one writes the other reads back.
//
// The service stores a job's payload whole and replaces it whole on an
// update. Its schema names payload keys for three types only; for any other
// type the payload may hold keys qv has no field for, so qv neither shows
// such a payload nor sends one back: shown in part, it would go back in part.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace apply {

// The document keys of a job type's payload, in the order the export
// writes them; none for a type whose payload qv does not read.
inline std::optional<std::span<const std::string_view>> jobPayloadKeys(std::string_view jobType) {
  static constexpr std::string_view taskCreation[] = {"title", "description", "tags", "deadline"};
  static constexpr std::string_view taskSummary[] = {"query", "prompt", "title_template", "tags", "deadline"};
  static constexpr std::string_view backup[] = {"retention_days", "data_path"};
  if (jobType == "task_creation") return taskCreation;
  if (jobType == "ai_task_summary") return taskSummary;
  if (jobType == "database_backup") return backup;
  return std::nullopt;
}

}  // namespace apply
