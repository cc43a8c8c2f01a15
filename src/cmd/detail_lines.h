// The labelled lines of detail views: "Label:  value", one per line, with
// the value made safe when it goes to a terminal. Labels carry their own
// padding, so each view lines its values up in the column it chooses.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "api/json_value.h"
#include "text/terminal_safe.h"

namespace cmd {

// What a line or section of a view shows in place of a part that a request
// failed to read; the command then reports the failure and ends with
// status 1.
inline constexpr std::string_view kUnread = "(could not be read)";

class DetailLines {
 public:
  DetailLines(std::ostream& out, bool toTerminal) : out_(out), toTerminal_(toTerminal) {}

  // Service text as this view prints it.
  std::string text(std::string_view value) const { return text::DisplayText(value, toTerminal_); }

  // "<label><value>\n".
  void line(std::string_view label, std::string_view value) const { out_ << label << text(value) << '\n'; }

  // The line only when the value is not empty.
  void lineIfSet(std::string_view label, std::string_view value) const {
    if (!value.empty()) line(label, value);
  }

  // "\nMetadata:" and one "  key: value" line per entry, keys sorted so a
  // record always prints the same way; nothing for an empty object or a
  // value that is not one.
  void metadata(const api::JsonValue& metadata) const;

  std::ostream& out() const { return out_; }

 private:
  std::ostream& out_;
  bool toTerminal_;
};

}  // namespace cmd
