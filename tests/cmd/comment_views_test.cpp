// Comment lines, ages and the comment view, byte for byte.
#include "cmd/comment_views.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace comment_views_test {

// Unwraps the parse result without checking, so every literal passed here has to be a valid RFC
// 3339 time.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

TEST(CommentTimeAgo, WholeUnitsRoundedDown) {
  const api::Time now = at("2025-06-10T12:00:00Z");
  struct Case {
    const char* created;
    const char* want;
  };
  // Ages are whole units truncated down: under 60 s gives just now, under 60 m minutes, under 24 h
  // hours, and days beyond that; a creation time after now also gives just now. Example: 47 h 59 m
  // 59 s is one full day plus a remainder, so 1d.
  const Case cases[] = {
      {"2025-06-10T12:00:00Z", "just now"},
      {"2025-06-10T11:59:01Z", "just now"},        // 59 s
      {"2025-06-10T12:00:30Z", "just now"},        // in the future
      {"2025-06-10T11:59:00Z", "1m"},              // 60 s
      {"2025-06-10T11:58:30Z", "1m"},              // 90 s
      {"2025-06-10T11:00:01Z", "59m"},             // 59 m 59 s
      {"2025-06-10T11:00:00Z", "1h"},
      {"2025-06-09T12:01:00Z", "23h"},             // 23 h 59 m
      {"2025-06-09T12:00:00Z", "1d"},              // 24 h
      {"2025-06-09T11:00:00Z", "1d"},              // 25 h
      {"2025-06-08T12:00:01Z", "1d"},              // 47 h 59 m 59 s
      {"2025-06-08T12:00:00Z", "2d"},
      {"2025-06-10T12:00:00+01:00", "1h"},         // the offset is part of the instant
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmd::commentTimeAgo(at(c.created), now), c.want) << c.created;
  }
  // A comment without a creation time counts from the year 1, without overflow.
  EXPECT_EQ(cmd::commentTimeAgo(api::Time(), now), "739411d");
  // Two default times are equal, so the difference is zero and the result is just now.
  EXPECT_EQ(cmd::commentTimeAgo(api::Time(), api::Time()), "just now");
}

TEST(CommentTruncateStr, LineFeedsBecomeSpacesThenLongTextIsCutByBytes) {
  // The line feed becomes a single space before the length test, so the 3-byte result stays well
  // within 10.
  EXPECT_EQ(cmd::commentTruncateStr("a\nb", 10), "a b");
  EXPECT_EQ(cmd::commentTruncateStr("0123456789", 10), "0123456789");
  // Over the limit, the text keeps limit minus 3 bytes and appends three dots, 7 + 3 = 10 bytes
  // here.
  EXPECT_EQ(cmd::commentTruncateStr("0123456789A", 10), "0123456...");
  // Each é is 2 bytes, so of the 7 bytes allowed before the dots only 6 end on a character
  // boundary, which keeps three characters.
  EXPECT_EQ(cmd::commentTruncateStr("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10),
            "\xC3\xA9\xC3\xA9\xC3\xA9...");  // 12 bytes: 7 kept would split a character
}

// Sets the fields every view reads; status, resolved, replies and content keep their defaults
// unless a test sets them.
api::Comment comment(std::string id, std::string quoted, std::string by, const char* created) {
  api::Comment c;
  c.id = std::move(id);
  c.quoted_text = std::move(quoted);
  c.created_by = std::move(by);
  c.created_at = at(created);
  return c;
}

TEST(CommentLine, ShowsTheQuotedAnchorAuthorAgeRepliesAndResolvedMark) {
  const api::Time now = at("2025-06-10T12:00:00Z");
  std::ostringstream out;
  // An id longer than eight characters is shown by its first eight, c1c1c1c1 in the first expected
  // line.
  api::Comment plain = comment("c1c1c1c1-0000", "", "ann", "2025-06-10T11:00:00Z");
  plain.replies.resize(1);
  cmd::printCommentLine(plain, now, out, false);
  // The quote is wrapped in double quotes, with inner quotes backslash-escaped and its line feed
  // turned into a space. An author wider than its column is cut to a-rather- plus three dots.
  api::Comment quoted = comment("c2", "say \"hi\"\nnow", "a-rather-long-author", "2025-06-10T11:59:30Z");
  // A resolved status alone earns the [resolved] mark, as the resolved flag does for the third
  // comment.
  quoted.status = "resolved";
  cmd::printCommentLine(quoted, now, out, false);
  // Nine days before now gives 9d.
  api::Comment flagged = comment("c3", "", "bo", "2025-06-01T12:00:00Z");
  flagged.resolved = true;
  flagged.replies.resize(3);
  cmd::printCommentLine(flagged, now, out, false);
  EXPECT_EQ(out.str(),
            "  c1c1c1c1  (no anchor)                                   ann  1h  1 replies\n"
            "  c2  \"say \\\"hi\\\" now\"                              a-rather-...  just now  0 replies [resolved]\n"
            "  c3  (no anchor)                                   bo  9d  3 replies [resolved]\n");
}

TEST(CommentDetail, ShowsAnchorTimeInItsOffsetStatusAndEachReply) {
  // The detail view keeps the +09:00 offset and shows 14:05:09 rather than the UTC time.
  api::Comment c = comment("c1c1c1c1-1111", "the \"passage\"", "ann", "2025-03-07T14:05:09+09:00");
  c.anchor_target = "note";
  // Only the first eight characters of the target id appear in parentheses on the Anchor line.
  c.anchor_target_id = "n1n1n1n1-2222";
  c.content = "Looks wrong.\nSee below.";
  c.resolved = true;
  api::Comment reply = comment("r1", "", "bo", "2025-03-07T15:00:00-03:00");
  // Every line of a reply body is indented by two spaces, the empty middle line too, which leaves
  // it as two spaces alone.
  reply.content = "Agreed.\n\nFixed.";
  // A reply without content still prints its header block and a blank line, with no body lines.
  api::Comment empty = comment("r2", "", "cy", "2025-03-08T00:00:00Z");
  c.replies = {reply, empty};
  std::ostringstream out;
  cmd::printCommentDetail(c, out, false);
  EXPECT_EQ(out.str(),
            "Comment:  c1c1c1c1-1111\n"
            "Anchor:   note (n1n1n1n1) \u2014 \"the \\\"passage\\\"\"\n"
            "Author:   ann\n"
            "Created:  2025-03-07 14:05:09\n"
            "Status:   resolved\n"
            "\n"
            "Looks wrong.\nSee below.\n"
            "\n"
            "  Reply:    r1\n"
            "  Author:   bo\n"
            "  Created:  2025-03-07 15:00:00\n"
            "\n"
            "  Agreed.\n"
            "  \n"
            "  Fixed.\n"
            "\n"
            "  Reply:    r2\n"
            "  Author:   cy\n"
            "  Created:  2025-03-08 00:00:00\n"
            "\n");
}

TEST(CommentDetail, LeavesOutTheAnchorWithoutATargetAndTheStatusWithoutTheFlag) {
  // Quoted text without an anchor target prints no Anchor line at all.
  api::Comment c = comment("c1", "quoted but unanchored", "ann", "2025-03-07T14:05:09Z");
  c.status = "resolved";  // the view looks at the flag alone
  c.content = "Hi";
  std::ostringstream out;
  cmd::printCommentDetail(c, out, false);
  EXPECT_EQ(out.str(), "Comment:  c1\nAuthor:   ann\nCreated:  2025-03-07 14:05:09\n\nHi\n");
  c.anchor_target = "description";
  // With a target but no quote, the Anchor line ends after the target name.
  c.quoted_text.clear();
  std::ostringstream anchored;
  cmd::printCommentDetail(c, anchored, false);
  EXPECT_NE(anchored.str().find("Anchor:   description\nAuthor:"), std::string::npos) << anchored.str();
}

}  // namespace
