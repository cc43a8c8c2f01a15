#include "api/wire.h"

#include <iterator>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "api/json_reader.h"
#include "text/utf8.h"

namespace api::wire {
namespace detail {

std::string Path::str() const {
  if (parent == nullptr) return {};
  std::string text = parent->str();
  if (index != kNoIndex) return fmt::format("{}[{}]", text, index);
  if (text.empty()) return std::string(key);
  return fmt::format("{}.{}", text, key);
}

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

// What one pass over a reply's text finds: whether arrays and objects nest
// deeper than a limit anywhere (copying or printing a value that deep would
// exhaust the stack, and no record of the service comes near it), and
// whether it is valid UTF-8. One pass, not one per question: on a long list
// each pass costs a sizeable part of the parse.
struct TextScan {
  bool tooDeep = false;
  bool validUTF8 = true;
};

TextScan scanText(std::string_view text, std::size_t depthLimit) {
  TextScan scan;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  // Steps over one byte of 0x80 or above and what it begins, noting a byte
  // that begins no valid sequence.
  auto stepRune = [&](std::size_t at) {
    const std::size_t length = text::DecodeRune(text.substr(at)).size;
    if (length == 0) {
      scan.validUTF8 = false;
      return at + 1;
    }
    return at + length;
  };
  std::size_t depth = 0;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      i = stepRune(i);
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        // To the closing quote, stepping over escapes. An escaped byte of
        // 0x80 or above is still checked as UTF-8.
        while (i < size) {
          const unsigned char s = bytes[i];
          if (s == '"') {
            ++i;
            break;
          }
          if (s >= 0x80) {
            i = stepRune(i);
          } else if (s == '\\') {
            ++i;
            if (i < size && bytes[i] < 0x80) ++i;
          } else {
            ++i;
          }
        }
        break;
      case '{':
      case '[':
        if (++depth > depthLimit) {
          scan.tooDeep = true;
          return scan;
        }
        break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return scan;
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
  const TextScan scan = scanText(text, kMaxDepth);
  if (scan.tooDeep) return util::fail(fmt::format("JSON nested deeper than {} levels", kMaxDepth));
  // One badly encoded byte must not cost the whole reply (a list with one
  // broken title, an error reply's message): strings are read leniently.
  if (scan.validUTF8) return text;
  repaired = text::ToValidUTF8(text);
  return std::string_view(repaired);
}

namespace {

// Builds the same document as the library's own parser, faster on large
// replies. ordered_json keeps an object's members in a vector of pairs whose
// key is const, so the library's parser, which adds members one at a time,
// deep-copies every member value at each regrowth of that vector. Here the
// values of the open objects and arrays wait on one shared stack, and each
// container is built at its end with room for exactly its members.
//
// Given a list sink, the elements of the array under that key of the
// top-level object go to the sink one by one as each is complete, and the
// document holds an empty array in the list's place; given a member sink,
// likewise the members of the object under that key.
class DocumentBuilder {
 public:
  DocumentBuilder() = default;
  DocumentBuilder(std::string_view listKey, detail::ListSink& sink) : listKey_(listKey), sink_(&sink) {}
  DocumentBuilder(std::string_view listKey, detail::MemberSink& sink) : listKey_(listKey), members_(&sink) {}

  bool null() { return push(Json(nullptr)); }
  bool boolean(bool value) { return push(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return push(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return push(Json(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) { return push(Json(value)); }
  // Strings and keys are copied, not moved: the text is the lexer's buffer,
  // which keeps its room for the next one only if it stays where it is.
  bool string(Json::string_t& value) { return push(Json(value)); }
  // A string of its own, as JsonReader hands it over, is moved.
  bool string(Json::string_t&& value) { return push(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return push(Json::binary(std::move(value))); }
  bool key(Json::string_t& key) {
    keys_.push_back(key);
    return true;
  }
  bool key(Json::string_t&& key) {
    keys_.push_back(std::move(key));
    return true;
  }
  bool start_object(std::size_t /*size*/) {
    const bool streamed = members_ != nullptr && topLevelMember();
    if (streamed) members_->start();
    return open(true, streamed);
  }
  bool start_array(std::size_t /*size*/) {
    const bool streamed = sink_ != nullptr && topLevelMember();
    if (streamed) sink_->start();
    return open(false, streamed);
  }
  bool end_object();
  bool end_array();
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Json::exception& error) {
    error_ = libraryMessage(error);
    return false;
  }

  Json take() { return std::move(values_.back()); }
  const std::string& error() const { return error_; }

 private:
  // Where an open container's values and keys start on the stacks.
  struct Open {
    std::size_t firstValue;
    std::size_t firstKey;
    bool object;
    bool streamed;  // the list whose elements go to the sink
  };

  // Whether the value starting now is that of the streamed key. The key of
  // the top-level object's member being read is the last one read: the keys
  // of the members' own objects are gone by now.
  bool topLevelMember() const { return open_.size() == 1 && open_[0].object && keys_.back() == listKey_; }

  bool push(Json value) {
    if (!open_.empty() && open_.back().streamed && open_.back().object) {
      members_->member(keys_.back(), value);
      keys_.pop_back();
    } else if (!open_.empty() && open_.back().streamed) {
      sink_->item(value);
    } else {
      values_.push_back(std::move(value));
    }
    return true;
  }
  bool open(bool object, bool streamed) {
    open_.push_back(Open{values_.size(), keys_.size(), object, streamed});
    return true;
  }

  std::string_view listKey_;
  detail::ListSink* sink_ = nullptr;
  detail::MemberSink* members_ = nullptr;
  std::vector<Json> values_;
  std::vector<std::string> keys_;
  std::vector<Open> open_;
  std::string error_;
};

bool DocumentBuilder::end_object() {
  const Open open = open_.back();
  open_.pop_back();
  if (open.streamed) return push(Json::object());
  const std::size_t count = values_.size() - open.firstValue;
  Json object = Json::object();
  // The members as the plain vector the map is (its own operator[] takes keys).
  Json::object_t::Container& members = object.get_ref<Json::object_t&>();
  members.reserve(count);
  // A key given twice keeps its first place and takes its last value, as
  // the library's parser does; the index keeps large objects linear.
  constexpr std::size_t kScanLimit = 16;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < count; ++i) {
    std::string& key = keys_[open.firstKey + i];
    Json& value = values_[open.firstValue + i];
    std::size_t at = members.size();
    if (count <= kScanLimit) {
      for (std::size_t j = 0; j < members.size(); ++j) {
        if (members[j].first == key) {
          at = j;
          break;
        }
      }
    } else if (auto found = index.find(key); found != index.end()) {
      at = found->second;
    }
    if (at < members.size()) {
      members[at].second = std::move(value);
      continue;
    }
    members.emplace_back(std::move(key), std::move(value));
    // The reserved vector never moves, so the view stays valid.
    if (count > kScanLimit) index.emplace(members.back().first, at);
  }
  values_.resize(open.firstValue);
  keys_.resize(open.firstKey);
  return push(std::move(object));
}

bool DocumentBuilder::end_array() {
  const Open open = open_.back();
  open_.pop_back();
  Json array = Json::array();
  if (open.streamed) return push(std::move(array));
  auto& items = array.get_ref<Json::array_t&>();
  items.reserve(values_.size() - open.firstValue);
  std::move(values_.begin() + static_cast<std::ptrdiff_t>(open.firstValue), values_.end(), std::back_inserter(items));
  values_.resize(open.firstValue);
  return push(std::move(array));
}

// `makeBuilder` gives a builder for each read of the text.
template <typename MakeBuilder>
util::Result<Json> build(std::string_view text, MakeBuilder makeBuilder) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return util::fail("unexpected end of JSON input");
  }
  // The common case in one pass; anything else is read again below, from
  // the start and with a builder of its own, where it gets its message.
  try {
    DocumentBuilder builder = makeBuilder();
    if (detail::JsonReader<DocumentBuilder>(text, builder, kMaxDepth).read()) return builder.take();
  } catch (const std::bad_alloc&) {
    return util::fail("out of memory");
  } catch (const std::exception&) {
    // Read again below, which words it as it always has.
  }
  std::string repaired;
  auto prepared = prepareText(text, repaired);
  if (!prepared) return std::unexpected(prepared.error());
  // Whatever the library throws (a number out of range, memory) is a reply
  // that cannot be read, never the end of the process.
  try {
    DocumentBuilder builder = makeBuilder();
    if (!Json::sax_parse(prepared->data(), prepared->data() + prepared->size(), &builder)) {
      return util::fail(builder.error());
    }
    return builder.take();
  } catch (const Json::exception& e) {
    return util::fail(libraryMessage(e));
  } catch (const std::bad_alloc&) {
    return util::fail("out of memory");
  } catch (const std::exception& e) {
    return util::fail(e.what());
  }
}

}  // namespace

namespace detail {

util::Result<Json> parseStreamingList(std::string_view text, std::string_view key, ListSink& sink) {
  return build(text, [&] { return DocumentBuilder(key, sink); });
}

util::Result<Json> parseStreamingMembers(std::string_view text, std::string_view key, MemberSink& sink) {
  return build(text, [&] { return DocumentBuilder(key, sink); });
}

std::size_t listLengthHint(std::string_view text) {
  std::size_t depth = 0;
  std::size_t commas = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"':
        // To the closing quote: the next one not escaped by an odd run of
        // backslashes.
        for (i = text.find('"', i + 1); i != std::string_view::npos; i = text.find('"', i + 1)) {
          std::size_t backslashes = 0;
          while (text[i - 1 - backslashes] == '\\') ++backslashes;
          if (backslashes % 2 == 0) break;
        }
        if (i == std::string_view::npos) return commas + 1;
        break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']':
        if (depth > 0) --depth;
        break;
      case ',':
        if (depth == 2) ++commas;
        break;
      default: break;
    }
  }
  return commas + 1;
}

}  // namespace detail

util::Result<Json> parse(std::string_view text) {
  return build(text, [] { return DocumentBuilder(); });
}

}  // namespace api::wire
