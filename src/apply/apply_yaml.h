// The YAML side of `apply -f`: a stream of resource documents
// {apiVersion, kind, metadata, spec}, read and applied one document at a
// time, so a document that fails (or a syntax error further down) leaves the
// documents before it applied.
//
// Values keep the types YAML gives them (text, integer, floating-point
// number, boolean, null, list, mapping), and plain and quoted scalars stay
// apart: a quoted "42" is text, a plain 42 a number. The kind appliers read
// their keys through the coercion functions below, which fall back instead
// of failing when a value has another type than expected.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/finance.h"
#include "api/time.h"
#include "text/terminal_safe.h"
#include "util/result.h"
#include "yaml/value.h"

namespace apply {

// One node of a document.
using YamlValue = yaml::Value;

// What `apply -f` reads at most, from a file or standard input; a larger
// input is refused before any of it is parsed.
inline constexpr std::size_t kMaxApplyBytes = 32u << 20;

struct yamlMetadata {
  std::string id;
  // Present only when the document gives `tags`.
  std::optional<std::vector<std::string>> tags;
};

struct yamlResource {
  std::string apiVersion;
  std::string kind;
  yamlMetadata metadata;
  // Null when the document has no spec, or an empty one.
  YamlValue spec;
};

// Reads a multi-document stream one document at a time. A document that
// cannot be read ends the stream: the reader reports it and nothing after.
class YamlDocumentReader {
 public:
  explicit YamlDocumentReader(std::string_view text);
  ~YamlDocumentReader();
  YamlDocumentReader(const YamlDocumentReader&) = delete;
  YamlDocumentReader& operator=(const YamlDocumentReader&) = delete;

  // The next document's root, or none at the end of the stream. Syntax
  // errors, anchors and aliases, repeated keys and keys that are not scalars
  // are errors.
  util::Result<std::optional<YamlValue>> NextValue();
  // The next document read as a resource envelope.
  util::Result<std::optional<yamlResource>> Next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A document's root as a resource envelope: scalars where texts are expected
// are taken as their text; a list or mapping there, or a scalar where a
// mapping is expected, is an error.
util::Result<yamlResource> readResource(const YamlValue& root);

// Every document of a stream, or the first read error as
// "document %d: failed to parse YAML: %s".
util::Result<std::vector<yamlResource>> readYAMLDocuments(std::string_view text);

// Builds a client of the connection the command chose. Asked once per
// document, so a document that cannot reach the service fails alone.
using ClientSource = std::function<util::Result<api::Client>()>;

// Where apply writes and how it reaches the service. The streams and the
// client source must be set before use; the command sets them to its own.
struct ApplyContext {
  ClientSource connect;
  std::ostream* out = nullptr;
  // Whether `out` is a terminal: service text in the messages is filtered.
  bool toTerminal = false;
  // Warnings ("Warning: ...").
  std::ostream* err = nullptr;
  // Whether `err` is a terminal.
  bool errToTerminal = false;
  // The channel label of the requests; empty keeps the client's own.
  std::string channel;
  // Whether the reader of `out` has gone away (a pipe closed by its
  // reader), asked before each document: what that document did could no
  // longer be shown, so it is not applied. Unset where that cannot happen.
  std::function<bool()> readerGone;

  // A client from `connect`, built anew for every document, with the
  // channel label applied.
  util::Result<api::Client> client() const;
  // Service text as the messages show it.
  std::string shown(std::string_view text) const { return text::DisplayText(text, toTerminal); }
  // Service text as the warnings show it.
  std::string warned(std::string_view text) const { return text::DisplayText(text, errToTerminal); }
};

// Whether text on standard input, which has no extension to go by, is a
// stream of resource documents rather than a markdown document: it opens
// with "apiVersion:" or a YAML directive (%YAML, %TAG), or its first
// document that is not empty is a mapping holding apiVersion, or kind
// together with spec, or a list holding such a mapping (which then fails as
// the same file does). A task's frontmatter may hold a kind of the user's
// own, and a task may quote a resource document below its first lines: both
// stay markdown. A first document the YAML reader cannot read is judged by
// its top-level key lines up to the first line YAML would not open, so a
// broken resource still goes to the reader that reports where it breaks.
bool isResourceStream(std::string_view text);

// Whether an input holds no document at all: nothing but blank lines and
// lines that only mark where a document starts or ends ("---", "...").
// Such an input applies nothing, whichever reader it goes to: as markdown a
// lone "---" would be a task titled "---".
bool holdsNoDocument(std::string_view text);

// Applies a stream of YAML documents in order. A document's lines are
// written and flushed once it is applied, before the next is read; the
// error joins the failures of all documents ("errors applying
// YAML:\n  document 2: ..."). When those lines cannot be written, the
// stream stops there and the error carries them: the output is gone, and
// the user still learns what was changed. A document holding bytes that are
// not UTF-8 ends the stream as a syntax error does: the documents before it
// are applied, nothing of it or after it is sent, and the record names its
// line ("document 2: line 7 is not valid UTF-8").
util::Status applyYAMLContent(std::string_view text, const ApplyContext& ctx = {});

// Runs `apply` with its lines held, then writes them to `ctx.out` and
// flushes it. A write that fails is reported with the lines it lost
// ("failed to write to standard output after the document was applied;
// it printed:\n    ..."), joined to the document's own error when it has one.
// When the reader of `ctx.out` has gone already, `apply` is not run: "not
// applied: standard output was closed by its reader".
struct Shown {
  util::Status status;
  // False when the lines could not be written.
  bool written = true;
};
Shown applyShown(const ApplyContext& ctx, const std::function<util::Status(const ApplyContext&)>& apply);

// The envelope checks, a client, and the kind's applier.
util::Status applySingleYAMLResource(const yamlResource& resource, const ApplyContext& ctx = {});

// Coercions shared by the kind appliers.

// A value as an error names it: "null", "a number", "the text \"x\"", ...
std::string describeValue(const YamlValue& value);

// The value when it is text (also empty).
std::optional<std::string> specString(const YamlValue& spec, std::string_view key);
// The text when non-empty, else the fallback.
std::string specStringOr(const YamlValue& spec, std::string_view key, std::string_view fallback);
// For a list, its scalar items as texts (a number or boolean as written);
// nulls and nested items are dropped. No list for anything else.
std::optional<std::vector<std::string>> toStringSlice(const YamlValue& value);
// toStringSlice of the value under `key`; empty when absent or not a list.
std::vector<std::string> specList(const YamlValue& spec, std::string_view key);
// true only for the boolean true.
bool toBool(const YamlValue& value);
// An integer as is, a floating-point number truncated toward zero, else 0.
std::int64_t toInt(const YamlValue& value);
// A number as a double, else 0.
double toFloat64(const YamlValue& value);
// The money under `key`: absent gives 0 without a currency; a mapping gives
// its `amount` and `currency` (USD when that is not text); a bare number is
// in USD. An amount that is present but not a number is an error naming
// the key, so a quoted "12.50" is never sent as 0.
// `where` names the mapping in the error ("spec", "spec.plans[0]").
util::Result<api::Money> specMoney(const YamlValue& spec, std::string_view key, std::string_view where = "spec");
// For an update: sets `field` to the money under `key` when the key is
// present, whatever its value; the refusals of specMoney apply.
util::Status setMoneyIfPresent(const YamlValue& spec, std::string_view key, std::optional<api::Money>& field);
// The time under `key`; none when absent. Anything but a text that
// parseTime reads is an error naming the key, the value and the forms a
// time takes, so a time is never dropped without a word.
util::Result<std::optional<api::Time>> specTime(const YamlValue& spec, std::string_view key);
// RFC 3339, YYYY-MM-DDTHH:MM:SS (UTC), YYYY-MM-DD or YYYY/MM/DD (midnight
// UTC); none for anything else.
std::optional<api::Time> parseTime(std::string_view text);

}  // namespace apply
