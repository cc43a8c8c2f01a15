/*
 * Parses the frontmatter dialect line by line without a YAML library, and normalizes deadline
 * texts. Parse finds the opening "---" and the next "\n---", then hands the block between them to
 * parseBlock. parseBlock builds Fields, while a PendingList collects the "- " items of a key
 * written without a value. NormalizeDeadline rewrites the date spellings it recognizes to RFC 3339
 * in UTC.
 */
#include "frontmatter/frontmatter.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "text/strings.h"
#include "text/utf8.h"

namespace frontmatter {
namespace {

constexpr std::string_view kDelimiter = "---";

// Quotes are stripped greedily from both ends, so an apostrophe inside a
// value stays while a quoted value loses its quotes.
std::string_view stripQuotes(std::string_view s) {
  // "\"it's\"" becomes "it's"; a value made only of quotes, such as "''", becomes empty.
  const auto first = s.find_first_not_of("\"'");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of("\"'");
  return s.substr(first, last - first + 1);
}

// Empty parts are kept: "a,,b" gives three parts, and an empty text gives one empty part, which
// inlineList then drops.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = text.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::vector<std::string> inlineList(std::string_view inner) {
  std::vector<std::string> items;
  for (auto part : split(inner, ',')) {
    auto item = stripQuotes(text::TrimSpace(part));
    if (!item.empty()) items.emplace_back(item);
  }
  return items;
}

// A key with no value on its line: the "- " lines that follow are its list.
struct PendingList {
  bool open = false;
  std::string key;
  std::vector<std::string> items;
};

Fields parseBlock(std::string_view block) {
  Fields fields;
  PendingList pending;
  // The list is stored as soon as any other key line begins, so the items of one key never run
  // into the next.
  auto closePending = [&] {
    if (!pending.open) return;
    fields.insert_or_assign(std::move(pending.key), std::move(pending.items));
    pending = {};
  };

  for (auto raw : split(block, '\n')) {
    const auto line = text::TrimSpace(raw);
    // Blank lines and "#" comment lines neither close nor extend a pending list.
    if (line.empty() || line.front() == '#') continue;
    // "- " lines that come with no open list are dropped.
    if (line.starts_with("- ")) {
      if (pending.open) pending.items.emplace_back(stripQuotes(text::TrimSpace(line.substr(2))));
      continue;
    }
    closePending();
    const auto colon = line.find(':');
    // A line without a colon, or with nothing before it, is ignored. The key ends at the first
    // colon, so "time: 10:30" keeps "10:30" as its value.
    if (colon == std::string_view::npos || colon == 0) continue;
    std::string key(text::TrimSpace(line.substr(0, colon)));
    const auto value = text::TrimSpace(line.substr(colon + 1));
    // "tags: []" still opens a list, so "- " lines under it are taken too; with none, the key
    // holds an empty list.
    if (value.empty() || value == "[]") {
      pending = PendingList{true, std::move(key), {}};
    } else if (value.front() == '[' && value.back() == ']') {
      fields.insert_or_assign(std::move(key), inlineList(value.substr(1, value.size() - 2)));
    } else {
      // A key given twice keeps its last value.
      fields.insert_or_assign(std::move(key), std::string(stripQuotes(value)));
    }
  }
  closePending();
  return fields;
}

}  // namespace

Document Parse(std::string_view document) {
  // A byte-order mark says how the file is encoded; it is no part of the
  // document, with or without a frontmatter block.
  document = text::WithoutByteOrderMark(document);
  const auto text = text::TrimSpace(document);
  const auto notFound = [&] { return Document{{}, std::string(document), false}; };
  if (!text.starts_with(kDelimiter)) return notFound();
  // The search starts after the opening delimiter, so it cannot match that delimiter. With
  // "---\ntitle: A\n---\nBody", close is 12, the block is "title: A" and the body is "Body".
  const auto close = text.find("\n---", kDelimiter.size());
  if (close == std::string_view::npos) return notFound();

  Document result;
  result.fields = parseBlock(text::TrimSpace(text.substr(kDelimiter.size(), close - kDelimiter.size())));
  result.body = std::string(text::TrimSpace(text.substr(close + 1 + kDelimiter.size())));
  result.found = true;
  return result;
}

const std::string* SingleValue(const Fields& fields, std::string_view key) {
  auto it = fields.find(key);
  if (it == fields.end()) return nullptr;
  return std::get_if<std::string>(&it->second);
}

const std::string* NonEmptySingleValue(const Fields& fields, std::string_view key) {
  const std::string* value = SingleValue(fields, key);
  return value != nullptr && !value->empty() ? value : nullptr;
}

const std::vector<std::string>* ListValue(const Fields& fields, std::string_view key) {
  auto it = fields.find(key);
  if (it == fields.end()) return nullptr;
  return std::get_if<std::vector<std::string>>(&it->second);
}

std::string DeriveTitleFromBody(std::string_view body) {
  for (auto raw : split(body, '\n')) {
    auto line = text::TrimSpace(raw);
    // Heading marks are stripped repeatedly, so "## # Title" gives "Title"; a line of "#" alone
    // ends up empty, and the next line is tried.
    while (line.starts_with('#')) {
      line.remove_prefix(std::min(line.find_first_not_of('#'), line.size()));
      line = text::TrimSpace(line);
    }
    if (!line.empty()) return std::string(line);
  }
  return {};
}

namespace {

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// YYYY-MM-DD HH:MM:SS or YYYY/MM/DD HH:MM:SS (one separator throughout), an
// optional fraction of a second, and a real calendar date and time.
std::optional<std::string> spacedDateTime(std::string_view s) {
  static const RE2 dashed(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.\d+)?$)");
  static const RE2 slashed(R"(^(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.\d+)?$)");
  int year, month, day, hour, minute, second;
  const re2::StringPiece input(s.data(), s.size());
  if (!RE2::FullMatch(input, dashed, &year, &month, &day, &hour, &minute, &second) &&
      !RE2::FullMatch(input, slashed, &year, &month, &day, &hour, &minute, &second))
    return std::nullopt;
  // month is tested before daysInMonth indexes its table by it. February 29 passes only in leap
  // years: 2000 passes, 1900 does not.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  // Any fraction of a second is dropped, and the time is taken as UTC with a "Z".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, hour, minute, second);
}

}  // namespace

std::string NormalizeDeadline(std::string_view date) {
  static const RE2 withZone(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)");
  static const RE2 withoutZone(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$)");
  static const RE2 dateOnly(R"(^\d{4}[-/]\d{2}[-/]\d{2}$)");

  const auto s = text::TrimSpace(date);
  const re2::StringPiece input(s.data(), s.size());
  if (s.empty()) return {};
  // The shapes are tried in order. A date-time with a zone is kept; one without a zone gets "Z"; a
  // date alone gets midnight UTC, with "/" turned into "-"; spaced date-times go to
  // spacedDateTime.
  if (RE2::FullMatch(input, withZone)) return std::string(s);
  if (RE2::FullMatch(input, withoutZone)) return std::string(s) + "Z";
  if (RE2::FullMatch(input, dateOnly)) {
    std::string out(s);
    for (char& c : out)
      if (c == '/') c = '-';
    return out + "T00:00:00Z";
  }
  if (auto moment = spacedDateTime(s)) return *moment;
  // Anything unrecognized, such as "next week", comes back trimmed.
  return std::string(s);
}

}  // namespace frontmatter
