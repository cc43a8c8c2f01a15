#include "api/wire.h"

#include <limits>

#include <fmt/format.h>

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

util::Result<Json> parse(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return util::fail("unexpected end of JSON input");
  }
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string_view message = e.what();
    if (auto end = message.find("] "); message.starts_with("[json.exception") && end != std::string_view::npos) {
      message.remove_prefix(end + 2);
    }
    return util::fail(std::string(message));
  }
}

}  // namespace api::wire
