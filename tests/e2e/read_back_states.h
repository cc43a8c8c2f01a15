// The states in which a record the service confirmed may read back without
// saying its upload is complete, each with how an error says it: the rows
// of the uploads' and of migrate's tables alike.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct ReadBackState {
  const char* name;
  std::optional<std::string> state;  // none: the record names no state
  std::string said;                  // what follows "reads back" in the error
};

inline void PrintTo(const ReadBackState& row, std::ostream* os) { *os << row.name; }

inline std::vector<ReadBackState> ConfirmedButNotComplete() {
  const std::string notComplete = ", which does not say its upload is complete";
  return {{"Empty", "", "with no processing state" + notComplete},
          {"Absent", std::nullopt, "with no processing state" + notComplete},
          {"Failed", "failed", "in state \"failed\"" + notComplete},
          {"ProcessingFailed", "processing_failed", "in state \"processing_failed\"" + notComplete},
          {"ThumbnailFailed", "thumbnailFailed", "in state \"thumbnailFailed\"" + notComplete}};
}

}  // namespace e2e
