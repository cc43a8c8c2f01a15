#include "api/wire.h"

#include <limits>
#include <new>

#include <fmt/format.h>

#include "text/utf8.h"

namespace api::wire {
namespace detail {

std::string childPath(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return fmt::format("{}.{}", parent, key);
}

std::string indexPath(std::string_view parent, std::size_t index) { return fmt::format("{}[{}]", parent, index); }

std::string_view kindOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "value";
  }
}

Json encodeNumber(double value, Errors& errors) {
  if (!std::isfinite(value)) {
    errors.add(fmt::format("unsupported value: {}", std::isnan(value) ? "NaN" : (value > 0 ? "+Inf" : "-Inf")));
    return Json(nullptr);
  }
  // A whole number goes out as 12, not 12.0, as the shortest form would.
  constexpr double limit = 9007199254740992.0;  // 2^53: every integer below is exact
  if (value == std::trunc(value) && std::fabs(value) < limit) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

}  // namespace detail

void typeMismatch(const Json& value, std::string_view expected, std::string_view path, detail::Errors& errors) {
  if (path.empty()) {
    errors.add(fmt::format("cannot decode {} as {}", detail::kindOf(value), expected));
  } else {
    errors.add(fmt::format("key \"{}\": cannot decode {} as {}", path, detail::kindOf(value), expected));
  }
}

namespace {

// Whether arrays and objects nest deeper than `limit` anywhere in the text.
// Checked before parsing: copying or printing a value that deep would
// exhaust the stack, and no record of the service comes near it.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The library's message without its "[json.exception.parse_error.101] " tag.
std::string libraryMessage(const Json::exception& e) {
  std::string_view message = e.what();
  if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string_view::npos) {
    message.remove_prefix(end + 2);
  }
  return std::string(message);
}

}  // namespace

util::Result<std::string_view> prepareText(std::string_view text, std::string& repaired) {
  if (nestsDeeperThan(text, kMaxDepth)) {
    return util::fail(fmt::format("JSON nested deeper than {} levels", kMaxDepth));
  }
  // One badly encoded byte must not cost the whole reply (a list with one
  // broken title, an error reply's message): strings are read leniently.
  if (text::IsValidUTF8(text)) return text;
  repaired = text::ToValidUTF8(text);
  return std::string_view(repaired);
}

util::Result<Json> parse(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return util::fail("unexpected end of JSON input");
  }
  std::string repaired;
  auto prepared = prepareText(text, repaired);
  if (!prepared) return std::unexpected(prepared.error());
  // Whatever the library throws (a number out of range, memory) is a reply
  // that cannot be read, never the end of the process.
  try {
    return Json::parse(*prepared);
  } catch (const Json::exception& e) {
    return util::fail(libraryMessage(e));
  } catch (const std::bad_alloc&) {
    return util::fail("out of memory");
  } catch (const std::exception& e) {
    return util::fail(e.what());
  }
}

}  // namespace api::wire
