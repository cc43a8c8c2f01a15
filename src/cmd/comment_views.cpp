/*
 * Renders comments for people: one-line thread entries and a multi-line detail view with replies.
 * Text from the service goes through text::DisplayText, which is told whether output is a
 * terminal, while anchor quotes go through util::quote. Ages are whole-second differences between
 * two times, and an unset time stands for the zero time.
 */
#include "cmd/comment_views.h"

#include <cstdint>

#include <fmt/format.h>

#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace cmd {
namespace {

// Seconds from the Unix epoch back to 0001-01-01T00:00:00Z, what an unset
// time stands for.
constexpr std::int64_t kZeroTimeSeconds = -62135596800;

// An unset time yields the zero time's seconds, so an unset creation time measured against a real
// `now` shows as a very large day count.
std::int64_t unixSeconds(const api::Time& time) {
  return time ? time.utcSeconds().time_since_epoch().count() : kZeroTimeSeconds;
}

}  // namespace

std::string commentTruncateStr(std::string_view text, std::size_t width) {
  std::string flat(text);
  // Flattening comes before truncation so a multi-line text stays on one listing line; "a\nb" with
  // a width of 40 becomes "a b".
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  return text::Truncate(flat, width);
}

std::string commentTimeAgo(const api::Time& time, const api::Time& now) {
  // Whole seconds of two times between the years 1 and 9999 stay far inside
  // 64 bits, whatever the record holds.
  const std::int64_t elapsed = unixSeconds(now) - unixSeconds(time);
  if (elapsed < 60) return "just now";
  if (elapsed < 3600) return fmt::format("{}m", elapsed / 60);
  if (elapsed < 86400) return fmt::format("{}h", elapsed / 3600);
  // Days divide whole hours by 24: 90000 seconds is 25 hours, giving "1d", while 3599 seconds
  // gives "59m".
  return fmt::format("{}d", elapsed / 3600 / 24);
}

bool commentIsResolved(const api::Comment& comment) { return comment.status == "resolved" || comment.resolved; }

void printCommentLine(const api::Comment& c, const api::Time& now, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // The quoted form escapes control characters itself.
  const std::string anchor =
      c.quoted_text.empty() ? std::string("(no anchor)") : util::quote(commentTruncateStr(c.quoted_text, 40));
  // The anchor column is padded to 44 so the author, age and reply columns line up whenever the
  // quoted anchor fits; a longer quoted form pushes them right.
  out << fmt::format("  {}  {}  {}  {}  {} replies{}\n", text(util::shortID(c.id)), padRight(anchor, 44),
                     text(commentTruncateStr(c.created_by, 12)), commentTimeAgo(c.created_at, now), c.replies.size(),
                     commentIsResolved(c) ? " [resolved]" : "");
}

void printCommentDetail(const api::Comment& c, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  out << "Comment:  " << text(c.id) << '\n';
  if (!c.anchor_target.empty()) {
    out << "Anchor:   " << text(c.anchor_target);
    if (!c.anchor_target_id.empty()) out << " (" << text(util::shortID(c.anchor_target_id)) << ')';
    if (!c.quoted_text.empty()) out << " \u2014 " << util::quote(c.quoted_text);
    out << '\n';
  }
  out << "Author:   " << text(c.created_by) << '\n';
  out << "Created:  " << formatDateTimeSeconds(c.created_at) << '\n';
  if (c.resolved) out << "Status:   resolved\n";
  out << '\n' << text(c.content) << '\n';
  for (const api::Comment& reply : c.replies) {
    out << "\n  Reply:    " << text(reply.id) << '\n';
    out << "  Author:   " << text(reply.created_by) << '\n';
    out << "  Created:  " << formatDateTimeSeconds(reply.created_at) << "\n\n";
    // An empty reply prints only its header and the blank line after it.
    if (reply.content.empty()) continue;
    // Every piece between line feeds is a line, a last empty one included.
    std::string_view content = reply.content;
    for (;;) {
      const auto end = content.find('\n');
      // Each reply line is indented on its own, whereas the comment's own content above is printed
      // whole, without splitting or indent.
      out << "  " << text(content.substr(0, end)) << '\n';
      // With no line feed left, substr takes the rest of the text, so the last piece is printed
      // before the loop ends.
      if (end == std::string_view::npos) break;
      content.remove_prefix(end + 1);
    }
  }
}

}  // namespace cmd
