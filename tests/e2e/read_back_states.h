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

// States in which a record reads back that no word rule reads as complete,
// while this client saw its confirm answered with success: the rows the
// journal's note decides, in the uploads' and migrate's tables alike.
inline std::vector<ReadBackState> ConfirmedByJournal() {
  const std::string notComplete = ", which does not say its upload is complete";
  return {{"Ok", "ok", "in state \"ok\"" + notComplete},
          {"Valid", "valid", "in state \"valid\"" + notComplete},
          {"Verified", "verified", "in state \"verified\"" + notComplete},
          {"Live", "live", "in state \"live\"" + notComplete},
          {"Published", "published", "in state \"published\"" + notComplete}};
}

}  // namespace e2e
