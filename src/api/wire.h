// The wire-record framework: how every request and reply record of the
// service client becomes JSON and back. Include from .cpp files only (it pulls
// in nlohmann/json.hpp).
//
// A record gets two free functions next to it, found by argument-dependent
// lookup, each reading like the record's key table:
//
//   void encode(wire::Writer& w, const CreateTaskRequest& r) {
//     w.field("title", r.title);               // always written
//     w.omitEmpty("description", r.description);
//     w.optional("deadline", r.deadline);      // std::optional: unset left out
//     w.nullWhenUnset("groupId", r.groupId);   // std::optional: unset as null
//   }
//   void decode(wire::Reader& r, Task& t) {
//     r.field("id", t.id);
//     r.field("created_at", t.created_at);     // api::Time: RFC 3339 checked
//     r.field("linkedTo", t.linkedTo);         // lists of records recurse
//   }
//
// Writing: keys come out in the order the encoder names them. `field` writes
// an empty list or an unset time as null (an absent list); `list` writes an
// empty list as []. A set optional is written even when empty (a set empty
// list as []). Numbers that hold whole values are written without a fraction,
// as the shortest form would; NaN and infinities make encoding fail.
//
// Reading: key order does not matter, unknown keys are ignored, a missing key
// or null leaves the field untouched (records start empty), and a value of the
// wrong JSON type, or a time key whose text is not RFC 3339, fails the whole
// decode with the key's path in the message. Decoding takes the parsed reply
// apart: texts and free JSON values are moved into the record, never copied,
// so a decode function reads each key once.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_value.h"
#include "api/time.h"
#include "util/result.h"

namespace api::wire {

using Json = nlohmann::ordered_json;

class Writer;
class Reader;

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T, std::less<>>> : std::true_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

template <typename T>
concept Encodable = requires(Writer& w, const T& value) { encode(w, value); };

template <typename T>
concept Decodable = requires(Reader& r, T& value) { decode(r, value); };

// The first failure of one encode or decode pass; later ones are dropped.
struct Errors {
  std::string first;
  bool failed = false;
  void add(std::string message) {
    if (failed) return;
    failed = true;
    first = std::move(message);
  }
};

// Where a value sits in the document being decoded ("items[3].tags[0]"): a
// chain of links on the stack, spelled out only when a decode fails, since
// building the text for every value read costs more than decoding it.
struct Path {
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

  const Path* parent = nullptr;
  std::string_view key;          // a member's key, unless
  std::size_t index = kNoIndex;  // this is a list element's position

  Path child(std::string_view memberKey) const { return Path{this, memberKey, kNoIndex}; }
  Path element(std::size_t position) const { return Path{this, {}, position}; }
  // "" for the document itself, else as "tags[1]" or "linkedTo[0].deadline".
  std::string str() const;
};
std::string_view kindOf(const Json& value);
Json encodeNumber(double value, Errors& errors);

}  // namespace detail

template <typename T>
Json encodeValue(const T& value, detail::Errors& errors);

// Builds one JSON object; handed to a record's encode function.
class Writer {
 public:
  explicit Writer(detail::Errors& errors) : errors_(errors), object_(Json::object()) {}

  // Always written; an empty list and an unset time as null, a record as an
  // object.
  template <typename T>
  void field(std::string_view key, const T& value) {
    if constexpr (detail::IsVector<T>::value) {
      if (value.empty()) {
        put(key, Json(nullptr));
        return;
      }
    }
    put(key, encodeValue(value, errors_));
  }
  void field(std::string_view key, const char* value) { put(key, Json(value)); }

  // Always written; an empty list as [].
  template <typename T, typename A>
  void list(std::string_view key, const std::vector<T, A>& values) {
    put(key, encodeValue(values, errors_));
  }

  // Left out when empty: "", 0, false, an empty list or map, a null or empty
  // JSON object, an unset time or optional.
  template <typename T>
  void omitEmpty(std::string_view key, const T& value) {
    if (!isEmpty(value)) field(key, value);
  }

  // Left out when unset; written, even when empty, when set.
  template <typename T>
  void optional(std::string_view key, const std::optional<T>& value) {
    if (value) put(key, encodeValue(*value, errors_));
  }

  // Null when unset; written, even when empty, when set.
  template <typename T>
  void nullWhenUnset(std::string_view key, const std::optional<T>& value) {
    put(key, value ? encodeValue(*value, errors_) : Json(nullptr));
  }

  // Any prepared JSON value, for the few bodies that are not records.
  void json(std::string_view key, Json value) { put(key, std::move(value)); }

  Json take() { return std::move(object_); }
  detail::Errors& errors() { return errors_; }

  template <typename T>
  static bool isEmpty(const T& value) {
    if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
      return value.empty();
    } else if constexpr (std::same_as<T, bool>) {
      return !value;
    } else if constexpr (detail::Integer<T> || std::floating_point<T>) {
      return value == 0;
    } else if constexpr (detail::IsVector<T>::value || detail::IsStringMap<T>::value) {
      return value.empty();
    } else if constexpr (std::same_as<T, JsonValue>) {
      return value.empty();
    } else if constexpr (std::same_as<T, Json>) {
      return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
    } else if constexpr (std::same_as<T, Time>) {
      return !value.isSet();
    } else if constexpr (detail::IsOptional<T>::value) {
      return !value.has_value();
    } else {
      return false;  // a nested record is never empty
    }
  }

 private:
  void put(std::string_view key, Json value) { object_[std::string(key)] = std::move(value); }

  detail::Errors& errors_;
  Json object_;
};

template <typename T>
Json encodeValue(const T& value, detail::Errors& errors) {
  if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
    return Json(value);
  } else if constexpr (std::same_as<T, bool>) {
    return Json(value);
  } else if constexpr (detail::Integer<T>) {
    return Json(static_cast<std::int64_t>(value));
  } else if constexpr (std::floating_point<T>) {
    return detail::encodeNumber(static_cast<double>(value), errors);
  } else if constexpr (std::same_as<T, Time>) {
    return value.isSet() ? Json(value.Format()) : Json(nullptr);
  } else if constexpr (std::same_as<T, JsonValue>) {
    return value.raw();
  } else if constexpr (std::same_as<T, Json>) {
    return value;
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? encodeValue(*value, errors) : Json(nullptr);
  } else if constexpr (detail::IsVector<T>::value) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(encodeValue(item, errors));
    return out;
  } else if constexpr (detail::IsStringMap<T>::value) {
    Json out = Json::object();
    for (const auto& [k, v] : value) out[k] = encodeValue(v, errors);
    return out;
  } else if constexpr (detail::Encodable<T>) {
    Writer nested(errors);
    encode(nested, value);
    return nested.take();
  } else {
    static_assert(detail::Encodable<T>, "no wire encoding for this type: write encode(wire::Writer&, const T&)");
  }
}

// Reads one JSON object; handed to a record's decode function.
class Reader {
 public:
  Reader(Json& object, detail::Errors& errors, const detail::Path& path)
      : object_(object), errors_(errors), path_(path) {}

  // Reads the key into the field when present and not null.
  template <typename T>
  void field(std::string_view key, T& out);

  // The raw value of a key, or nullptr when the key is missing.
  const Json* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  Json* find(std::string_view key) {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  bool has(std::string_view key) const {
    const Json* value = find(key);
    return value && !value->is_null();
  }

  // Fails the whole decode; for checks a record makes beyond its key types.
  void fail(std::string_view key, std::string_view message) {
    std::string where = path_.child(key).str();
    errors_.add(where.empty() ? std::string(message) : "key \"" + where + "\": " + std::string(message));
  }
  bool ok() const { return !errors_.failed; }

  detail::Errors& errors() { return errors_; }
  const detail::Path& path() const { return path_; }

 private:
  Json& object_;
  detail::Errors& errors_;
  const detail::Path& path_;
};

void typeMismatch(const Json& value, std::string_view expected, std::string_view path, detail::Errors& errors);

// Reads one JSON value into out, moving texts and free values out of it;
// null leaves out untouched.
template <typename T>
void decodeValue(Json& value, T& out, detail::Errors& errors, const detail::Path& path) {
  if (errors.failed || value.is_null()) return;
  if constexpr (std::same_as<T, std::string>) {
    if (!value.is_string()) return typeMismatch(value, "string", path.str(), errors);
    out = std::move(value.get_ref<std::string&>());
  } else if constexpr (std::same_as<T, bool>) {
    if (!value.is_boolean()) return typeMismatch(value, "boolean", path.str(), errors);
    out = value.get<bool>();
  } else if constexpr (detail::Integer<T>) {
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return typeMismatch(value, "integer in range", path.str(), errors);
      out = static_cast<T>(n);
    } else if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return typeMismatch(value, "integer in range", path.str(), errors);
      out = static_cast<T>(n);
    } else {
      return typeMismatch(value, "integer", path.str(), errors);
    }
  } else if constexpr (std::floating_point<T>) {
    if (!value.is_number()) return typeMismatch(value, "number", path.str(), errors);
    out = value.get<T>();
  } else if constexpr (std::same_as<T, Time>) {
    if (!value.is_string()) return typeMismatch(value, "RFC 3339 time string", path.str(), errors);
    auto parsed = Time::Parse(value.get_ref<const std::string&>());
    if (!parsed) {
      std::string where = path.str();
      errors.add(where.empty() ? parsed.error().message : "key \"" + where + "\": " + parsed.error().message);
      return;
    }
    out = *parsed;
  } else if constexpr (std::same_as<T, JsonValue>) {
    out = JsonValue(std::move(value));
  } else if constexpr (std::same_as<T, Json>) {
    out = std::move(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type inner{};
    decodeValue(value, inner, errors, path);
    if (!errors.failed) out = std::move(inner);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!value.is_array()) return typeMismatch(value, "array", path.str(), errors);
    T items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size() && !errors.failed; ++i) {
      typename T::value_type item{};
      decodeValue(value[i], item, errors, path.element(i));
      items.push_back(std::move(item));
    }
    if (!errors.failed) out = std::move(items);
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (!value.is_object()) return typeMismatch(value, "object", path.str(), errors);
    T items;
    for (auto&& [k, v] : value.items()) {
      typename T::mapped_type item{};
      decodeValue(v, item, errors, path.child(k));
      items[k] = std::move(item);
    }
    if (!errors.failed) out = std::move(items);
  } else if constexpr (detail::Decodable<T>) {
    if (!value.is_object()) return typeMismatch(value, "object", path.str(), errors);
    Reader reader(value, errors, path);
    decode(reader, out);
  } else {
    static_assert(detail::Decodable<T>, "no wire decoding for this type: write decode(wire::Reader&, T&)");
  }
}

template <typename T>
void Reader::field(std::string_view key, T& out) {
  if (errors_.failed) return;
  Json* value = find(key);
  if (!value) return;
  decodeValue(*value, out, errors_, path_.child(key));
}

// Whole values: a record (or list of records) to JSON and back.

template <typename T>
util::Result<Json> toJson(const T& value) {
  detail::Errors errors;
  Json out = encodeValue(value, errors);
  if (errors.failed) return util::fail(errors.first);
  return out;
}

// Compact JSON text, as sent in a request body. Invalid UTF-8 in texts is
// replaced, not refused, so a stray byte in a title cannot block a request.
template <typename T>
util::Result<std::string> toText(const T& value) {
  auto json = toJson(value);
  if (!json) return std::unexpected(json.error());
  return json->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Decodes a parsed value, taking it apart (see Reading above).
template <typename T>
util::Status fromJson(Json value, T& out) {
  detail::Errors errors;
  decodeValue(value, out, errors, detail::Path{});
  if (errors.failed) return util::fail(errors.first);
  return {};
}

// How deep arrays and objects may nest in a reply: far beyond any record.
inline constexpr std::size_t kMaxDepth = 256;

// A reply's text as the JSON library may read it: refused when arrays and
// objects nest deeper than kMaxDepth, and with each byte that is not valid
// UTF-8 replaced by U+FFFD (the repaired copy is kept in `repaired`; a valid
// text is handed back as it is).
util::Result<std::string_view> prepareText(std::string_view text, std::string& repaired);

// Parses JSON text; an empty text is "unexpected end of JSON input". Bytes
// that are not valid UTF-8 read as U+FFFD; text nested deeper than kMaxDepth
// and every failure of the JSON library come back as errors.
util::Result<Json> parse(std::string_view text);

template <typename T>
util::Status fromText(std::string_view text, T& out) {
  auto json = parse(text);
  if (!json) return std::unexpected(json.error());
  return fromJson(std::move(*json), out);
}

namespace detail {

// Receives the list under one key of a document's top-level object while the
// document is parsed.
class ListSink {
 public:
  // The list begins; again if the key comes back, whose last list counts.
  virtual void start() = 0;
  // Each element, in order, once complete; the sink may take it apart.
  virtual void item(Json& value) = 0;

 protected:
  ~ListSink() = default;
};

// Parses like parse(), handing the elements of the array under `key` of the
// top-level object to `sink` instead of keeping them: the document returned
// holds an empty array there.
util::Result<Json> parseStreamingList(std::string_view text, std::string_view key, ListSink& sink);

// Receives the members of the object under one key of a document's
// top-level object while the document is parsed.
class MemberSink {
 public:
  // The object begins; again if the key comes back, whose last object counts.
  virtual void start() = 0;
  // Each member, in order (a key given twice comes twice), once its value is
  // complete; the sink may take both apart.
  virtual void member(std::string& key, Json& value) = 0;

 protected:
  ~MemberSink() = default;
};

// Parses like parse(), handing the members of the object under `key` of the
// top-level object to `sink` instead of keeping them: the document returned
// holds an empty object there.
util::Result<Json> parseStreamingMembers(std::string_view text, std::string_view key, MemberSink& sink);

// One more than the commas two levels deep: for {"items": [...]} the number
// of items. Strings are stepped over, nothing is checked; a hint for sizing a
// list before it is read, never a count to rely on.
std::size_t listLengthHint(std::string_view text);

}  // namespace detail

// Reads the list under `key` of a reply object into `out`, as fromText on a
// record holding just that list would, with the same messages, but each
// element is decoded as soon as it is read and its document dropped: a long
// list never sits in memory as a whole document next to its records.
//
// Given `keep`, each element is decoded as a whole T, with every check and
// message that brings, and only what keep makes of it is kept: a caller that
// shows a few keys of a long list holds no more than those.
template <typename T, typename Kept>
util::Status listFromText(std::string_view text, std::string_view key, std::vector<Kept>& out,
                          Kept (*keep)(T&&)) {
  struct Sink final : detail::ListSink {
    detail::Path listPath;
    std::size_t reserve = 0;
    Kept (*keep)(T&&) = nullptr;
    std::vector<Kept> items;
    detail::Errors errors;

    void start() override {
      items = {};
      errors = {};
    }
    void item(Json& value) override {
      if (errors.failed) return;
      // Room for the whole list once the first element is a record; a
      // wrong hint only costs regrowth.
      if (items.empty() && value.is_object()) items.reserve(reserve);
      const detail::Path path = listPath.element(items.size());
      if (keep == nullptr) {
        // Decoded in place: a record can be large, and the list is long.
        if constexpr (std::same_as<T, Kept>) decodeValue(value, items.emplace_back(), errors, path);
        return;
      }
      T record{};
      decodeValue(value, record, errors, path);
      if (!errors.failed) items.push_back(keep(std::move(record)));
    }
  };
  const detail::Path root;
  Sink sink;
  sink.listPath = root.child(key);
  sink.keep = keep;
  // A hint from a hostile text cannot reserve more than a few times its size.
  sink.reserve = std::min(detail::listLengthHint(text), 16 * text.size() / sizeof(Kept) + 1);
  auto document = detail::parseStreamingList(text, key, sink);
  if (!document) return std::unexpected(document.error());
  if (document->is_null()) return {};
  detail::Errors errors;
  if (!document->is_object()) {
    typeMismatch(*document, "object", "", errors);
    return util::fail(errors.first);
  }
  auto list = document->find(key);
  if (list == document->end() || list->is_null()) return {};
  // The last value under the key counts: a list went to the sink, anything
  // else stayed in the document.
  if (!list->is_array()) {
    typeMismatch(*list, "array", sink.listPath.str(), errors);
    return util::fail(errors.first);
  }
  if (sink.errors.failed) return util::fail(sink.errors.first);
  out = std::move(sink.items);
  return {};
}

template <typename T>
util::Status listFromText(std::string_view text, std::string_view key, std::vector<T>& out) {
  return listFromText<T, T>(text, key, out, nullptr);
}

// Reads a free JSON object (metadata, an entity's data): like Reader::field,
// but a value other than an object or null fails the decode, as any other
// wrong type does.
inline void objectField(Reader& r, std::string_view key, JsonValue& out) {
  if (!r.ok()) return;
  Json* value = r.find(key);
  if (!value || value->is_null()) return;
  if (!value->is_object()) return typeMismatch(*value, "object", r.path().child(key).str(), r.errors());
  out = JsonValue(std::move(*value));
}

// Reads a time key where the record allows a date alone in its place
// (Time::ParseDateOrTime): like Reader::field, and any other text fails the
// decode as a time key's does.
inline void dateOrTimeField(Reader& r, std::string_view key, Time& out) {
  if (!r.ok()) return;
  Json* value = r.find(key);
  if (!value || value->is_null()) return;
  const std::string where = r.path().child(key).str();
  if (!value->is_string()) return typeMismatch(*value, "date or RFC 3339 time string", where, r.errors());
  auto parsed = Time::ParseDateOrTime(value->get_ref<const std::string&>());
  if (!parsed) {
    r.errors().add(where.empty() ? parsed.error().message : "key \"" + where + "\": " + parsed.error().message);
    return;
  }
  out = *parsed;
}

}  // namespace api::wire
