#include "apply/apply_yaml.h"

#include <fmt/format.h>

#include <cmath>
#include <sstream>

#include "apply/apply_kinds.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "util/quote.h"
#include "yaml/reader.h"

namespace apply {

namespace {

// Anchors and aliases are refused rather than expanded: an alias is how a
// small document grows into an enormous value.
const yaml::Limits& documentLimits() {
  static const yaml::Limits limits{.name = "the input",
                                   .maxBytes = kMaxApplyBytes,
                                   .maxDepth = 64,
                                   .maxNodes = 1'000'000,
                                   .maxScalarBytes = kMaxApplyBytes,
                                   .aliases = false};
  return limits;
}

// The path of the first number under `value` that no double holds
// ("spec.balance", "spec.plans[0].amount"); none when every number fits.
std::optional<std::string> outOfRange(const YamlValue& value, const std::string& path) {
  if (value.outOfRange) return path;
  for (std::size_t i = 0; i < value.items.size(); ++i)
    if (auto found = outOfRange(value.items[i], fmt::format("{}[{}]", path, i))) return found;
  for (const auto& [key, entry] : value.entries)
    if (auto found = outOfRange(entry, path + "." + key)) return found;
  return std::nullopt;
}

util::Result<std::string> envelopeText(const YamlValue& root, std::string_view key) {
  const YamlValue* v = root.find(key);
  if (v == nullptr || v->isNull()) return std::string();
  if (!v->isScalar()) return util::fail(fmt::format("{} must be a scalar, not {}", key, describeValue(*v)));
  return v->text;
}

bool isNumber(const YamlValue& v) { return v.type == YamlValue::Type::Int || v.type == YamlValue::Type::Float; }

bool digitsAt(std::string_view text, std::initializer_list<std::size_t> positions) {
  for (std::size_t p : positions)
    if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
  return true;
}

// "---" alone or before blanks or a comment: a document's start.
bool isDocumentStart(std::string_view line) {
  return line.starts_with("---") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

bool isDocumentEnd(std::string_view line) {
  return line.starts_with("...") && (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
}

// A line of blanks alone, or a comment.
bool isBlankOrComment(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

// The key a top-level line opens (plain or quoted, also as the first key of
// a list item: "- kind: Board"); empty when the line opens none.
std::string_view topLevelKey(std::string_view line) {
  if (line.starts_with("- ")) line.remove_prefix(std::min(line.find_first_not_of(" ", 1), line.size()));
  for (const std::string_view quote : {"\"", "'", ""}) {
    std::string_view rest = line;
    if (!rest.starts_with(quote)) continue;
    rest.remove_prefix(quote.size());
    const auto end = quote.empty() ? rest.find(':') : rest.find(quote);
    if (end == std::string_view::npos || end == 0) continue;
    const std::string_view key = rest.substr(0, end);
    rest.remove_prefix(end + quote.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    if (rest.starts_with(':') && (rest.size() == 1 || rest[1] == ' ' || rest[1] == '\t')) return key;
  }
  return {};
}

// "%YAML 1.2" or "%TAG ! tag:x,2024:": markdown has no such line.
bool isDirective(std::string_view line) {
  for (const std::string_view name : {"%YAML", "%TAG"})
    if (line.starts_with(name) && line.size() > name.size() && (line[name.size()] == ' ' || line[name.size()] == '\t'))
      return true;
  return false;
}

// The text before line `line` (from 1); all of it when it has fewer lines.
std::string_view beforeLine(std::string_view text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) return text;
    start = end + 1;
  }
  return text.substr(0, start);
}

// The text before the line that holds its first byte that is not UTF-8.
std::string_view validUTF8Part(std::string_view text) {
  const std::size_t bad = text::FirstInvalidUTF8Line(text);
  return bad == 0 ? text : beforeLine(text, bad);
}

// What makes a mapping a resource document rather than a task's
// frontmatter, which may hold a `kind` of the user's own: apiVersion, or
// kind together with spec.
bool isEnvelope(const YamlValue& value) {
  if (!value.isMap()) return false;
  return value.find("apiVersion") != nullptr || (value.find("kind") != nullptr && value.find("spec") != nullptr);
}

// Whether line `line` (from 1) begins with a blank: a root that starts
// there is markdown's indented code block under a heading ("# Fix" reads as
// a YAML comment), never how a resource document is written.
bool lineIndented(std::string_view text, int line) {
  const std::string_view start = beforeLine(text, static_cast<std::size_t>(line));
  if (start.size() == text.size()) return false;
  const char first = text[start.size()];
  return first == ' ' || first == '\t';
}

// For a first document the YAML reader cannot read, its lines: the
// top-level keys up to the first top-level line that YAML would not open
// (prose, a heading's text, a code fence), so a broken resource is still
// told apart while a task quoting one after its own first lines is not.
bool linesHoldEnvelope(std::string_view text) {
  bool inDocument = false;
  bool apiVersion = false;
  bool kind = false;
  bool spec = false;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (isBlankOrComment(line)) continue;
    if (!inDocument && isDocumentStart(line)) continue;
    if (isDocumentStart(line) || isDocumentEnd(line)) break;
    inDocument = true;
    if (line.front() == ' ' || line.front() == '\t' || line == "-") continue;
    const std::string_view key = topLevelKey(line);
    if (key.empty()) break;
    apiVersion = apiVersion || key == "apiVersion";
    kind = kind || key == "kind";
    spec = spec || key == "spec";
  }
  return apiVersion || (kind && spec);
}

}  // namespace

std::string describeValue(const YamlValue& v) {
  switch (v.type) {
    case YamlValue::Type::Null: return "null";
    case YamlValue::Type::Bool: return "a boolean";
    case YamlValue::Type::Int:
    case YamlValue::Type::Float: return "a number";
    case YamlValue::Type::Text: return "the text " + util::quote(v.text);
    case YamlValue::Type::List: return "a list";
    case YamlValue::Type::Map: return "a mapping";
  }
  return "a value";
}

bool holdsNoDocument(std::string_view text) {
  for (std::string_view rest = text::WithoutByteOrderMark(text); !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = text::TrimSpace(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line != "---" && line != "...") return false;
  }
  return true;
}

bool isResourceStream(std::string_view text) {
  text = text::WithoutByteOrderMark(text);
  if (text::TrimSpace(text).starts_with("apiVersion:")) return true;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (isBlankOrComment(line)) continue;
    if (isDirective(line)) return true;
    break;
  }
  // Bytes that are not UTF-8 stop the reader wherever it looks ahead; the
  // text before them decides, and they are refused whichever way it goes.
  text = validUTF8Part(text);
  yaml::Reader reader(text, documentLimits());
  auto first = reader.Next();
  // A stream may open with empty documents ("---" lines); the first that
  // holds something decides.
  while (first && *first && (*first)->isNull()) first = reader.Next();
  if (!first) return linesHoldEnvelope(text);
  if (!*first) return false;
  const YamlValue& root = **first;
  if (lineIndented(text, root.line)) return false;
  if (root.isList()) {
    // Resources listed at the root (a JSON array) are refused as in a
    // file, never sent as the text of a task.
    for (const auto& item : root.items)
      if (isEnvelope(item)) return true;
    return false;
  }
  return isEnvelope(root);
}

struct YamlDocumentReader::State {
  yaml::Reader reader;

  explicit State(std::string_view text) : reader(text, documentLimits()) {}
};

YamlDocumentReader::YamlDocumentReader(std::string_view text) : state_(std::make_unique<State>(text)) {}
YamlDocumentReader::~YamlDocumentReader() = default;

util::Result<std::optional<YamlValue>> YamlDocumentReader::NextValue() { return state_->reader.Next(); }

util::Result<std::optional<yamlResource>> YamlDocumentReader::Next() {
  auto value = NextValue();
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::nullopt;
  auto resource = readResource(**value);
  if (!resource) {
    // Nothing after a document that cannot be read is read either.
    state_ = std::make_unique<State>(std::string_view());
    return std::unexpected(resource.error());
  }
  return std::move(*resource);
}

util::Result<yamlResource> readResource(const YamlValue& root) {
  yamlResource r;
  if (root.isNull()) return r;
  if (!root.isMap())
    return util::fail(fmt::format("a resource document must be a mapping, not {}", describeValue(root)));

  auto apiVersion = envelopeText(root, "apiVersion");
  if (!apiVersion) return std::unexpected(apiVersion.error());
  r.apiVersion = std::move(*apiVersion);
  auto kind = envelopeText(root, "kind");
  if (!kind) return std::unexpected(kind.error());
  r.kind = std::move(*kind);

  if (const YamlValue* metadata = root.find("metadata"); metadata != nullptr && !metadata->isNull()) {
    if (!metadata->isMap())
      return util::fail(fmt::format("metadata must be a mapping, not {}", describeValue(*metadata)));
    auto id = envelopeText(*metadata, "id");
    if (!id) return util::wrap("metadata", id.error());
    r.metadata.id = std::move(*id);
    if (const YamlValue* tags = metadata->find("tags"); tags != nullptr && !tags->isNull()) {
      r.metadata.tags = toStringSlice(*tags);
      if (!r.metadata.tags)
        return util::fail(fmt::format("metadata.tags must be a list, not {}", describeValue(*tags)));
    }
  }

  if (const YamlValue* spec = root.find("spec"); spec != nullptr && !spec->isNull()) {
    if (!spec->isMap()) return util::fail(fmt::format("spec must be a mapping, not {}", describeValue(*spec)));
    r.spec = *spec;
  }
  return r;
}

util::Result<std::vector<yamlResource>> readYAMLDocuments(std::string_view text) {
  YamlDocumentReader reader(text);
  std::vector<yamlResource> documents;
  while (true) {
    auto next = reader.Next();
    if (!next) return util::fail(fmt::format("document {}: failed to parse YAML: {}", documents.size() + 1,
                                             next.error().message));
    if (!*next) return documents;
    documents.push_back(std::move(**next));
  }
}

util::Result<api::Client> ApplyContext::client() const {
  auto c = connect();
  if (!c || channel.empty()) return c;
  return c->WithAuditChannel(channel);
}

namespace {

// A document that says nothing: none at all, or an empty mapping. Any other
// document without apiVersion and kind holds keys the user wrote, and is
// refused rather than passed over.
bool isEmptyDocument(const YamlValue& root) { return root.isNull() || (root.isMap() && root.entries.empty()); }

// "---" or "..." opening a line, alone or before blanks or more of the
// line, after a byte-order mark a joined file may keep: wherever it stands,
// YAML ends the document there.
bool opensWithDocumentMarker(std::string_view line) {
  if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  if (!line.starts_with("---") && !line.starts_with("...")) return false;
  return line.size() == 3 || line[3] == ' ' || line[3] == '\t' || line[3] == '\r';
}

// The text before the document that holds line `line`: up to the last
// document marker at or before it.
std::string_view beforeDocumentOf(std::string_view text, std::size_t line) {
  std::size_t documentStart = 0;
  std::size_t start = 0;
  for (std::size_t n = 1; n <= line && start < text.size(); ++n) {
    const auto end = text.find('\n', start);
    const std::string_view current = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
    if (opensWithDocumentMarker(current)) documentStart = start;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return text.substr(0, documentStart);
}

// Each line of `text` indented by `indent`, without the final line feed.
std::string indented(std::string_view text, std::string_view indent) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string out;
  for (std::string_view rest = text;;) {
    const auto end = rest.find('\n');
    out += fmt::format("\n{}{}", indent, rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

Shown applyShown(const ApplyContext& ctx, const std::function<util::Status(const ApplyContext&)>& apply) {
  if (ctx.readerGone && ctx.readerGone())
    return Shown{util::fail("not applied: standard output was closed by its reader"), false};
  std::ostringstream held;
  ApplyContext holding = ctx;
  holding.out = &held;
  Shown shown{apply(holding)};
  const std::string lines = held.str();
  if (lines.empty()) return shown;
  ctx.out->write(lines.data(), static_cast<std::streamsize>(lines.size()));
  // The lines are out before the next request: a run cut short still shows
  // everything it changed.
  ctx.out->flush();
  if (*ctx.out) return shown;
  shown.written = false;
  std::string message = "failed to write to standard output after the document was applied; it printed:" +
                        indented(lines, "    ");
  if (!shown.status) message = shown.status.error().message + "; then " + message;
  shown.status = util::fail(std::move(message));
  return shown;
}

util::Status applyYAMLContent(std::string_view text, const ApplyContext& ctx) {
  // Before the reader, which refuses a tab on a line of its own.
  if (holdsNoDocument(text)) return util::fail("nothing to apply: the YAML input is empty");
  // Only the whole documents before the first byte that is not UTF-8 are
  // read; the reader would otherwise stop at that byte wherever it looks
  // ahead, naming an earlier document and no line.
  const std::size_t invalidLine = text::FirstInvalidUTF8Line(text);
  YamlDocumentReader reader(invalidLine == 0 ? text : beforeDocumentOf(text, invalidLine));
  int n = 0;
  std::vector<std::string> records;
  while (true) {
    auto value = reader.NextValue();
    if (!value) {
      records.push_back(fmt::format("document {}: failed to parse YAML: {}", n + 1, value.error().message));
      break;
    }
    if (!*value) {
      if (invalidLine != 0) records.push_back(text::InvalidUTF8Message(fmt::format("document {}", n + 1), invalidLine));
      break;
    }
    ++n;
    auto resource = readResource(**value);
    if (!resource) {
      records.push_back(fmt::format("document {}: failed to parse YAML: {}", n, resource.error().message));
      break;
    }
    if (resource->apiVersion.empty() && resource->kind.empty() && isEmptyDocument(**value)) continue;
    auto applied = applyShown(ctx, [&](const ApplyContext& holding) {
      return applySingleYAMLResource(*resource, holding);
    });
    if (!applied.status) records.push_back(fmt::format("document {}: {}", n, applied.status.error().message));
    if (!applied.written) {
      // Nothing more is applied where nothing more can be shown.
      records.push_back(fmt::format("no document after document {} was applied", n));
      break;
    }
  }
  if (n == 0 && records.empty()) return util::fail("no YAML documents found");
  if (!records.empty()) {
    std::string joined;
    for (const auto& record : records) joined += (joined.empty() ? "" : "\n  ") + record;
    return util::fail("errors applying YAML:\n  " + joined);
  }
  return {};
}

util::Status applySingleYAMLResource(const yamlResource& r, const ApplyContext& ctx) {
  if (r.apiVersion.empty()) return util::fail("missing apiVersion");
  if (r.apiVersion != "qv/v1")
    return util::fail(fmt::format("unsupported apiVersion: {} (expected qv/v1)", r.apiVersion));
  if (r.kind.empty()) return util::fail("missing kind");
  if (r.spec.isNull()) return util::fail("missing spec");
  // Read as 0 or as absent, such a number would be sent as something the
  // user never wrote.
  if (auto path = outOfRange(r.spec, "spec")) return util::fail(*path + " is out of range");

  using Applier = util::Status (*)(const api::Client&, const yamlResource&, bool, const ApplyContext&);
  static constexpr std::pair<std::string_view, Applier> appliers[] = {
      {"Agent", applyAgentYAML},     {"Board", applyBoard},         {"Skill", applySkillYAML},
      {"Budget", applyBudget},       {"Income", applyIncome},       {"Prompt", applyPromptYAML},
      {"Account", applyAccount},     {"Expense", applyExpense},     {"Project", applyProject},
      {"Workspace", applyWorkspace}, {"ScheduledJob", applyScheduledJobYAML},
  };
  Applier applier = nullptr;
  for (const auto& [kind, fn] : appliers)
    if (kind == r.kind) applier = fn;

  auto client = ctx.client();
  if (!client) return std::unexpected(client.error());
  if (applier == nullptr) return util::fail(fmt::format("unsupported kind: {}", r.kind));
  return applier(*client, r, !r.metadata.id.empty(), ctx);
}

std::optional<std::string> specString(const YamlValue& spec, std::string_view key) {
  const YamlValue* v = spec.find(key);
  if (v == nullptr || !v->isText()) return std::nullopt;
  return v->text;
}

std::string specStringOr(const YamlValue& spec, std::string_view key, std::string_view fallback) {
  auto s = specString(spec, key);
  return s && !s->empty() ? *s : std::string(fallback);
}

std::optional<std::vector<std::string>> toStringSlice(const YamlValue& value) {
  if (!value.isList()) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(value.items.size());
  for (const auto& item : value.items)
    if (item.isScalar() && !item.isNull()) out.push_back(item.text);
  return out;
}

std::vector<std::string> specList(const YamlValue& spec, std::string_view key) {
  const YamlValue* value = spec.find(key);
  if (value == nullptr) return {};
  return toStringSlice(*value).value_or(std::vector<std::string>{});
}

bool toBool(const YamlValue& value) { return value.type == YamlValue::Type::Bool && value.boolean; }

std::int64_t toInt(const YamlValue& value) {
  if (value.type == YamlValue::Type::Int) return value.integer;
  if (value.type == YamlValue::Type::Float) {
    const double t = std::trunc(value.number);
    // Out of range (and NaN) has no integer to give.
    if (!(t >= -9.2e18 && t <= 9.2e18)) return 0;
    return static_cast<std::int64_t>(t);
  }
  return 0;
}

double toFloat64(const YamlValue& value) {
  if (value.type == YamlValue::Type::Int) return static_cast<double>(value.integer);
  if (value.type == YamlValue::Type::Float) return value.number;
  return 0;
}

namespace {

// An amount is a finite number: infinity and NaN have no JSON form, and
// would fail the request without saying which key held them.
util::Result<double> amountOf(const YamlValue& v, std::string_view path) {
  if (!isNumber(v)) return util::fail(fmt::format("{} must be a number, not {}", path, describeValue(v)));
  const double amount = toFloat64(v);
  if (!std::isfinite(amount)) return util::fail(fmt::format("{} must be a finite number, not {}", path, v.text));
  return amount;
}

}  // namespace

util::Result<api::Money> specMoney(const YamlValue& spec, std::string_view key, std::string_view where) {
  const YamlValue* v = spec.find(key);
  if (v == nullptr) return api::Money{};
  if (v->isMap()) {
    api::Money m;
    if (const YamlValue* amount = v->find("amount")) {
      auto value = amountOf(*amount, fmt::format("{}.{}.amount", where, key));
      if (!value) return std::unexpected(value.error());
      m.amount = *value;
    }
    const YamlValue* currency = v->find("currency");
    m.currency = currency != nullptr && currency->isText() ? currency->text : "USD";
    return m;
  }
  auto value = amountOf(*v, fmt::format("{}.{}", where, key));
  if (!value) return std::unexpected(value.error());
  return api::Money{*value, "USD"};
}

util::Status setMoneyIfPresent(const YamlValue& spec, std::string_view key, std::optional<api::Money>& field) {
  if (spec.find(key) == nullptr) return {};
  auto money = specMoney(spec, key);
  if (!money) return std::unexpected(money.error());
  field = *money;
  return {};
}

util::Result<std::optional<api::Time>> specTime(const YamlValue& spec, std::string_view key) {
  const YamlValue* v = spec.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->isText()) {
    if (auto time = parseTime(v->text)) return time;
  }
  return util::fail(fmt::format("spec.{} must be a date or time (YYYY-MM-DD, YYYY/MM/DD, YYYY-MM-DDTHH:MM:SS in UTC, "
                                "or RFC 3339 such as 2026-03-01T23:30:00+05:30), not {}",
                                key, describeValue(*v)));
}

std::optional<api::Time> parseTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then an optional fraction and offset.
  const bool dateTime = text.size() >= 19 && digitsAt(text, {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) &&
                        text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':';
  if (dateTime) {
    if (auto t = api::Time::Parse(text)) return *t;
    if (text.size() == 19) {
      if (auto t = api::Time::Parse(std::string(text) + "Z")) return *t;
    }
    return std::nullopt;
  }
  if (text.size() == 10 && digitsAt(text, {0, 1, 2, 3, 5, 6, 8, 9}) && text[4] == text[7] &&
      (text[4] == '-' || text[4] == '/')) {
    std::string iso(text);
    iso[4] = iso[7] = '-';
    if (auto t = api::Time::Parse(iso + "T00:00:00Z")) return *t;
  }
  return std::nullopt;
}

}  // namespace apply
