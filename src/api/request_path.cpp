// Identifiers and query values enter request URLs only through these
// functions, so a crafted identifier cannot reach another endpoint.
#include <fmt/format.h>

#include "api/client_internal.h"

namespace api {
namespace {

// The RFC 3986 unreserved set, which passes through unescaped.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Writes %XY in upper-case hex: '/' (0x2F) becomes "%2F".
void percentEncode(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0x0f];
}

}  // namespace

util::Result<std::string> pathSegment(std::string_view value) {
  // An empty id would leave an empty segment, and "." or ".." pass the unreserved check unencoded
  // but would act as path navigation, so these fail.
  if (value.empty()) return util::fail("empty identifier in request path");
  if (value == "." || value == "..") {
    return util::fail(fmt::format("invalid identifier \"{}\" in request path", value));
  }
  std::string out;
  out.reserve(value.size());
  // Every other byte is encoded, including '/', '?', '#' and '%', so the value stays inside one
  // segment.
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out += char(c);
    } else {
      percentEncode(out, c);
    }
  }
  return out;
}

util::Result<std::string> formatPath(std::string_view pattern, std::initializer_list<std::string_view> segments) {
  std::string out;
  auto next = segments.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    // At the last index compare reads only one character, so a lone trailing '{' is copied as it
    // is.
    if (pattern.compare(i, 2, "{}") == 0) {
      if (next == segments.end()) return util::fail("request path has more placeholders than values");
      auto segment = pathSegment(*next++);
      // The failed Result from pathSegment is returned unchanged.
      if (!segment) return segment;
      out += *segment;
      // Skips the '}' of the placeholder.
      ++i;
    } else {
      out += pattern[i];
    }
  }
  // The counts must match exactly: "/a/{}" with two values fails.
  if (next != segments.end()) return util::fail("request path has more values than placeholders");
  return out;
}

std::string queryEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (unreserved(c)) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percentEncode(out, c);
    }
  }
  return out;
}

Query& Query::add(std::string_view key, std::string_view value) {
  parts_.push_back(queryEscape(key) + "=" + queryEscape(value));
  return *this;
}

Query& Query::add(std::string_view key, std::int64_t value) {
  // The key is escaped, but the number is written in decimal, which needs no escaping.
  parts_.push_back(queryEscape(key) + "=" + std::to_string(value));
  return *this;
}

std::string Query::str() const {
  // With no parts the result is empty, so no bare '?' is appended.
  if (parts_.empty()) return {};
  std::string out = "?";
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i) out += '&';
    out += parts_[i];
  }
  return out;
}

}  // namespace api
