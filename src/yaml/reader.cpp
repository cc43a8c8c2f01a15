#include "yaml/reader.h"

#include <yaml.h>

#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/strings.h"
#include "util/quote.h"
#include "yaml/scalar.h"

namespace yaml {
namespace {

std::string at(const yaml_mark_t& mark) { return fmt::format("line {}, column {}", mark.line + 1, mark.column + 1); }

std::string sizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

// What an event-built value counts against the document's limits; an alias
// costs what its anchor cost, since it is copied in full.
struct Cost {
  std::size_t nodes = 0;
  std::size_t bytes = 0;
};

struct Anchored {
  Value value;
  Cost cost;
};

struct Frame {
  Value value;
  yaml_mark_t start;
  std::string anchor;
  Cost before;  // the document's cost when the collection opened
  std::optional<std::string> key;
  // The keys seen so far; built once a mapping is past a few entries, which
  // a linear search serves well.
  std::unordered_set<std::string> keys;
};

Value scalarValue(const yaml_event_t& event) {
  const auto& s = event.data.scalar;
  std::string text(reinterpret_cast<const char*>(s.value), s.length);
  const char* tag = reinterpret_cast<const char*>(s.tag);
  Value v;
  if (tag != nullptr) {
    const std::string_view t(tag);
    // "!" is the non-specific tag of a quoted scalar written as such.
    v = t == "!" || t == "tag:yaml.org,2002:str" ? Value::Text(std::move(text)) : ResolvePlain(text);
  } else if (s.style == YAML_PLAIN_SCALAR_STYLE) {
    v = ResolvePlain(text);
  } else {
    v = Value::Text(std::move(text));
  }
  v.line = static_cast<int>(event.start_mark.line) + 1;
  return v;
}

std::string anchorOf(const yaml_char_t* anchor) {
  return anchor == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(anchor));
}

// Builds one document from its events, without recursion.
class Builder {
 public:
  explicit Builder(const Limits& limits) : limits_(limits) {}

  std::optional<Value> root;

  // Takes one node event; an error abandons the document.
  util::Status take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: {
        if (auto s = refuseAnchor(event, event.data.scalar.anchor); !s) return s;
        if (auto s = spend(event, {1, event.data.scalar.length}); !s) return s;
        Value v = scalarValue(event);
        if (event.data.scalar.anchor != nullptr)
          anchors_[anchorOf(event.data.scalar.anchor)] = {v, {1, event.data.scalar.length}};
        return add(event.start_mark, std::move(v));
      }
      case YAML_SEQUENCE_START_EVENT:
        return open(event, Value::Type::List, event.data.sequence_start.anchor);
      case YAML_MAPPING_START_EVENT:
        return open(event, Value::Type::Map, event.data.mapping_start.anchor);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT:
        return close();
      case YAML_ALIAS_EVENT: {
        if (!limits_.aliases) return refused(event);
        auto found = anchors_.find(anchorOf(event.data.alias.anchor));
        if (found == anchors_.end()) return util::fail(fmt::format("{}: unknown alias", at(event.start_mark)));
        if (auto s = spend(event, found->second.cost, true); !s) return s;
        return add(event.start_mark, found->second.value);
      }
      default:
        return {};
    }
  }

 private:
  const Limits& limits_;
  std::vector<Frame> stack_;
  std::map<std::string, Anchored> anchors_;
  Cost cost_;
  std::size_t copiedBytes_ = 0;

  util::Status refused(const yaml_event_t& event) const {
    return util::fail(fmt::format("{}: anchors and aliases are not supported", at(event.start_mark)));
  }

  util::Status refuseAnchor(const yaml_event_t& event, const yaml_char_t* anchor) const {
    if (anchor != nullptr && !limits_.aliases) return refused(event);
    return {};
  }

  // The text's own scalars are bounded by its size; what aliases copy is
  // bounded here.
  util::Status spend(const yaml_event_t& event, Cost cost, bool copied = false) {
    cost_.nodes += cost.nodes;
    cost_.bytes += cost.bytes;
    if (copied) copiedBytes_ += cost.bytes;
    if (cost_.nodes > limits_.maxNodes)
      return util::fail(fmt::format("{}: {} holds more than {} values", at(event.start_mark), limits_.name,
                                    limits_.maxNodes));
    if (copiedBytes_ > limits_.maxScalarBytes)
      return util::fail(fmt::format("{} expands to more than {} bytes", limits_.name, limits_.maxScalarBytes));
    return {};
  }

  util::Status open(const yaml_event_t& event, Value::Type type, const yaml_char_t* anchor) {
    if (auto s = refuseAnchor(event, anchor); !s) return s;
    if (static_cast<int>(stack_.size()) >= limits_.maxDepth)
      return util::fail(fmt::format("{}: {} is nested too deeply", at(event.start_mark), limits_.name));
    Frame frame;
    frame.before = cost_;
    if (auto s = spend(event, {1, 0}); !s) return s;
    frame.value.type = type;
    frame.value.line = static_cast<int>(event.start_mark.line) + 1;
    frame.start = event.start_mark;
    frame.anchor = anchorOf(anchor);
    stack_.push_back(std::move(frame));
    return {};
  }

  util::Status close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (!frame.anchor.empty()) {
      anchors_[frame.anchor] = {frame.value, {cost_.nodes - frame.before.nodes, cost_.bytes - frame.before.bytes}};
    }
    return add(frame.start, std::move(frame.value));
  }

  // `mark` is where the value starts, for messages about it.
  util::Status add(const yaml_mark_t& mark, Value value) {
    if (stack_.empty()) {
      root = std::move(value);
      return {};
    }
    Frame& parent = stack_.back();
    if (parent.value.isList()) {
      parent.value.items.push_back(std::move(value));
      return {};
    }
    if (!parent.key) {
      if (!value.isScalar()) return util::fail(fmt::format("{}: a mapping key must be a scalar", at(mark)));
      if (repeats(parent, value.text))
        return util::fail(fmt::format("{}: key {} appears twice in one mapping", at(mark),
                                      util::quote(value.text)));
      parent.key = std::move(value.text);
      return {};
    }
    parent.value.entries.emplace_back(std::move(*parent.key), std::move(value));
    parent.key.reset();
    return {};
  }

  static bool repeats(Frame& map, const std::string& key) {
    constexpr std::size_t kLinear = 16;
    const auto& entries = map.value.entries;
    if (entries.size() < kLinear) {
      for (const auto& [k, v] : entries)
        if (k == key) return true;
      return false;
    }
    if (map.keys.empty())
      for (const auto& [k, v] : entries) map.keys.insert(k);
    return !map.keys.insert(key).second;
  }
};

// "---" or "..." at the start of a line, then the line's end or a blank:
// a document's start or end wherever it stands.
bool opensWithMarker(std::string_view line) {
  if (!line.starts_with("---") && !line.starts_with("...")) return false;
  return line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r' || line[3] == '\n';
}

// A marker line with nothing after the marker but blanks or a comment.
bool isMarkerLine(std::string_view line) {
  if (!opensWithMarker(line)) return false;
  const std::size_t rest = line.find_first_not_of(" \t\r\n", 3);
  return rest == std::string_view::npos || line[rest] == '#';
}

// A byte-order mark may open any document of a stream (files joined into one
// keep theirs), but libyaml reads past a later one as if it were a column of
// the line, so the document after it seems indented and breaks apart. The
// marks that open a document are dropped here: one at the start of the line
// after a marker line, or just before a marker. Any other is left to the
// parser. The text is copied only when it holds such a mark.
std::optional<std::string> withoutDocumentMarks(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::string_view previous;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    if (start > 0 && line.starts_with(kMark) &&
        (isMarkerLine(previous) || opensWithMarker(line.substr(kMark.size())))) {
      if (!out) out.emplace();
      out->append(text.substr(copied, start - copied));
      copied = start + kMark.size();
    }
    previous = line;
    start = end;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

struct Reader::State {
  yaml_parser_t parser;
  Limits limits;
  bool done = false;
  std::optional<util::Error> tooLarge;
  // The text without the marks that open later documents, when it had any.
  std::optional<std::string> unmarked;

  State(std::string_view text, Limits l) : limits(std::move(l)) {
    yaml_parser_initialize(&parser);
    // Forcing the encoding keeps UTF-16 out, but it also turns off libyaml's
    // own handling of a leading byte-order mark, which editors on some
    // systems write: read past it here.
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    if (text.size() > limits.maxBytes) {
      tooLarge = util::Error{fmt::format("{} is larger than {}", limits.name, sizeText(limits.maxBytes))};
      text = {};
    }
    text = text::WithoutByteOrderMark(text);
    unmarked = withoutDocumentMarks(text);
    if (unmarked) text = *unmarked;
    // libyaml wants a pointer even for no text.
    if (text.data() == nullptr) text = std::string_view("", 0);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~State() { yaml_parser_delete(&parser); }

  util::Error parseError() const {
    const yaml_parser_t& p = parser;
    const char* problem = p.problem != nullptr ? p.problem : "not YAML";
    if (p.error == YAML_READER_ERROR) return util::Error{fmt::format("byte {}: {}", p.problem_offset, problem)};
    std::string message = fmt::format("{}: {}", at(p.problem_mark), problem);
    if (p.context != nullptr) {
      const bool elsewhere = p.context_mark.line != p.problem_mark.line || p.context_mark.column != p.problem_mark.column;
      message += elsewhere ? fmt::format(" ({} from {})", p.context, at(p.context_mark)) : fmt::format(" ({})", p.context);
    }
    return util::Error{std::move(message)};
  }
};

Reader::Reader(std::string_view text, Limits limits) : state_(std::make_unique<State>(text, std::move(limits))) {}
Reader::~Reader() = default;

util::Result<std::optional<Value>> Reader::Next() {
  State& s = *state_;
  if (s.done) return std::nullopt;
  if (s.tooLarge) {
    s.done = true;
    return std::unexpected(*s.tooLarge);
  }
  std::optional<Builder> builder;
  while (true) {
    yaml_event_t event;
    if (!yaml_parser_parse(&s.parser, &event)) {
      s.done = true;
      return std::unexpected(s.parseError());
    }
    struct Free {
      yaml_event_t* e;
      ~Free() { yaml_event_delete(e); }
    } freeing{&event};
    switch (event.type) {
      case YAML_STREAM_END_EVENT:
        s.done = true;
        return std::nullopt;
      case YAML_DOCUMENT_START_EVENT:
        builder.emplace(s.limits);
        break;
      case YAML_DOCUMENT_END_EVENT:
        return std::move(builder->root).value_or(Value{});
      default:
        if (builder) {
          if (auto taken = builder->take(event); !taken) {
            s.done = true;
            return std::unexpected(taken.error());
          }
        }
    }
  }
}

util::Result<Value> ReadOne(std::string_view text, const Limits& limits) {
  Reader reader(text, limits);
  auto first = reader.Next();
  if (!first) return std::unexpected(first.error());
  if (!*first) return Value{};
  auto second = reader.Next();
  if (!second) return std::unexpected(second.error());
  if (*second) return util::fail(fmt::format("{} holds more than one document", limits.name));
  return std::move(**first);
}

}  // namespace yaml
