// Task creations that may have reached a target without their marker. A
// task's create request cannot carry its `source_id`, which follows in a
// request of its own; a run stopped in between leaves a copy that no marker
// names. So each creation is put on record, and flushed, before it is sent
// and taken off once its marker is on the copy: the next run looks for the
// copy such a record names instead of creating the task again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace migrate {

class createJournal {
 public:
  struct entry {
    std::string target;    // the target's address
    std::string sourceID;
    std::string title;
    std::string since;     // UTC RFC 3339, whole seconds, taken before the request
  };

  // The journal kept at `path` for creations on `target`. A missing or
  // unreadable file reads as empty: it only guards against duplicates.
  static createJournal open(std::string path, std::string target);

  // The record of a creation of `sourceID` on this target, when there is one.
  std::optional<entry> pending(std::string_view sourceID) const;
  // Puts a creation on record and writes the file before the request goes.
  util::Status begin(std::string_view sourceID, std::string_view title);
  // Takes the record off once the copy carries its marker.
  util::Status settle(std::string_view sourceID);

 private:
  util::Status save() const;

  std::string path_;
  std::string target_;
  std::vector<entry> entries_;  // of every target, so others' records stay
};

}  // namespace migrate
