// explain: the documentation of a resource kind, or of one field of it,
// taken from the built-in JSON Schemas. Nothing here reads the configuration
// or contacts the service, so it works before a first login.
#include "cmd/explain.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/plain_value.h"
#include "cmd/table_writer.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "schema/library.h"
#include "schema/schema.h"
#include "util/quote.h"

namespace cmd {
namespace {

// Descriptions wrap so that no line, indent included, passes this many bytes
// unless a single word is longer.
constexpr std::size_t kWrapWidth = 78;

// This is the whitespace wrapText splits words on. '\n' is absent because the text is already
// split into lines on it.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Values render in a Go-like form. Null is "<nil>", a list is space-separated in brackets, and an
// object is "map[k:v ...]" in the order of value.members. For example, the list 1, "x", true
// prints "[1 x true]".
std::string formatSchemaValue(const schema::Value& value) {
  using Kind = schema::Value::Kind;
  switch (value.kind) {
    case Kind::Null:
      return "<nil>";
    case Kind::Text:
      return value.text;
    case Kind::Number:
      return formatPlainNumber(value.number);
    case Kind::Bool:
      return value.boolean ? "true" : "false";
    case Kind::List: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ' ';
        out += formatSchemaValue(value.items[i]);
      }
      return out + "]";
    }
    case Kind::Object: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, member] : value.members) {
        if (!first) out += ' ';
        out += key + ":" + formatSchemaValue(member);
        first = false;
      }
      return out + "]";
    }
  }
  // Only reached for a kind value outside the listed cases, and then gives an empty string.
  return {};
}

// Each input line is indented by `indent` spaces and its words are packed greedily up to
// kWrapWidth. Runs of spaces collapse to one, and an empty line becomes a bare "\n". Because the
// loop runs while start <= size, text ending in '\n' gets one extra blank line, and empty text
// returns "\n".
std::string wrapText(std::string_view text, std::size_t indent) {
  std::string out;
  const std::string prefix(indent, ' ');
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;

    if (line.empty()) {
      out += '\n';
      continue;
    }
    std::string current = prefix;
    bool hasWord = false;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && isSpace(line[i])) ++i;
      std::size_t wordStart = i;
      while (i < line.size() && !isSpace(line[i])) ++i;
      // A line holding only whitespace ends here with no word, so it adds nothing, not even a
      // newline.
      if (i == wordStart) break;
      std::string_view word = line.substr(wordStart, i - wordStart);
      // The test only applies once the line has a word. A word longer than the width therefore
      // starts a fresh line and stays whole. With indent 4, a word goes to a new line when 4 + the
      // current words + 1 + its length passes 78.
      if (hasWord && current.size() + 1 + word.size() > kWrapWidth) {
        out += current + "\n";
        current = prefix;
        hasWord = false;
      }
      if (hasWord) current += ' ';
      current += word;
      hasWord = true;
    }
    if (hasWord) out += current + "\n";
  }
  return out;
}

namespace {

// A node with the file its own relative `$ref`s point into.
struct Located {
  schema::Node node;
  std::string file;
};

// `ResolveSchema`, remembering which file the result came from: a property
// that refers into another file (money, metadata) has its nested references
// relative to that file, not to the one that referred to it.
util::Result<Located> resolve(const schema::Node& node, const std::string& file) {
  auto resolved = schema::ResolveSchema(node, file);
  if (!resolved) return std::unexpected(resolved.error());
  // Without a ref the node stays in its caller's file. With one, refFile gives the file the ref
  // points into.
  std::string target = node->ref.empty() ? file : std::string(schema::refFile(node->ref, file));
  return Located{*resolved, std::move(target)};
}

// Values render with formatSchemaValue and are joined by ", ", so "a" and "b" give "a, b".
std::string formatEnum(const std::vector<schema::Value>& values) {
  std::vector<std::string> rendered;
  rendered.reserve(values.size());
  for (const auto& value : values) rendered.push_back(formatSchemaValue(value));
  return text::Join(rendered, ", ");
}

// The type label of a node: a reference by its last path segment, an array
// by its element type, a schema without a type by what it holds.
std::string formatType(const schema::Schema& node) {
  if (!node.ref.empty()) {
    std::size_t slash = node.ref.rfind('/');
    // Only the text after the last '/' is kept. A ref ending in "/Money" gives "<Money>", and a
    // ref without '/' is used whole.
    return fmt::format("<{}>", std::string_view(node.ref).substr(slash == std::string::npos ? 0 : slash + 1));
  }
  std::string type = node.type;
  if (type.empty()) {
    // An untyped schema shows its const value, counts as an object when it has properties, and
    // otherwise has no label.
    if (node.constValue) return "<const: " + formatSchemaValue(*node.constValue) + ">";
    if (!node.properties) return "";
    type = "object";
  }
  // The element label loses its angle brackets and is prefixed with "[]". Strings give
  // "<[]string>", an array of string arrays gives "<[][]string>", and untyped items give
  // "<[]any>".
  if (type == "array" && node.items) {
    std::string element = formatType(*node.items);
    if (element.empty()) element = "<any>";
    std::string_view inner = element;
    while (!inner.empty() && (inner.front() == '<' || inner.front() == '>')) inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == '<' || inner.back() == '>')) inner.remove_suffix(1);
    return "<[]" + std::string(inner) + ">";
  }
  return "<" + type + ">";
}

// Builds the whole explanation in out_. printResource or printField fills it, and the caller reads
// text() afterwards. recursive_ decides whether nested fields are expanded.
class Explainer {
 public:
  explicit Explainer(bool recursive) : recursive_(recursive) {}

  const std::string& text() const { return out_; }

  // The node a dotted path names: through properties, through an array's
  // element type, or straight into a definition.
  static util::Result<Located> walkPath(const schema::Node& root, std::string_view path, const std::string& file) {
    Located current{root, file};
    std::size_t start = 0;
    // The <= test makes the last segment run. After it, start passes path.size() and the loop
    // ends.
    while (start <= path.size()) {
      std::size_t dot = path.find('.', start);
      if (dot == std::string_view::npos) dot = path.size();
      const std::string segment(path.substr(start, dot - start));
      start = dot + 1;

      auto resolved = resolve(current.node, current.file);
      if (!resolved) return resolved;
      const schema::Schema& node = *resolved->node;
      if (auto next = child(node.properties, segment)) {
        current = {next, resolved->file};
        continue;
      }
      if (node.items) {
        auto items = resolve(node.items, resolved->file);
        if (!items) return items;
        if (auto next = child(items->node->properties, segment)) {
          current = {next, items->file};
          continue;
        }
      }
      // Definitions are searched only on the node itself, never on its array element. A name
      // mapped to a null node counts as not found.
      if (auto it = node.defs.find(segment); it != node.defs.end() && it->second) {
        current = {it->second, resolved->file};
        continue;
      }
      return util::fail(fmt::format("field {} not found", util::quote(segment)));
    }
    return resolve(current.node, current.file);
  }

  // The DESCRIPTION block appears only when the root has one. Fields and notes follow either way.
  void printResource(const schema::Node& root, const std::string& file) {
    if (!root->description.empty()) {
      out_ += "DESCRIPTION:\n";
      out_ += wrapText(root->description, 4);
      out_ += '\n';
    }
    printFields(*root, file, 0, 0);
    printNotes(*root);
  }

  // The field's own type and constraints come first, each only when set, and then its subfields,
  // listed from the file the field was found in.
  void printField(const Located& field, std::string_view path) {
    const schema::Schema& node = *field.node;
    out_ += fmt::format("FIELD:    {} {}\n", path, formatType(node));
    if (!node.description.empty()) out_ += wrapText(node.description, 4);
    out_ += '\n';
    if (!node.enumValues.empty()) out_ += fmt::format("    Enum: {}\n", formatEnum(node.enumValues));
    if (node.defaultValue) out_ += fmt::format("    Default: {}\n", formatSchemaValue(*node.defaultValue));
    if (!node.format.empty()) out_ += fmt::format("    Format: {}\n", node.format);
    if (!node.pattern.empty()) out_ += fmt::format("    Pattern: {}\n", node.pattern);
    if (node.minLength) out_ += fmt::format("    Min length: {}\n", *node.minLength);
    if (node.maxLength) out_ += fmt::format("    Max length: {}\n", *node.maxLength);
    if (node.constValue) out_ += fmt::format("    Const: {}\n", formatSchemaValue(*node.constValue));
    out_ += '\n';
    printFields(node, field.file, 0, 0);
  }

 private:
  // Returns null both for a missing name and for a name mapped to a null node. walkPath treats
  // both as not found.
  static schema::Node child(const std::optional<std::map<std::string, schema::Node>>& properties,
                            const std::string& name) {
    if (!properties) return nullptr;
    auto it = properties->find(name);
    return it == properties->end() ? nullptr : it->second;
  }

  // The FIELDS section of a node (of its element type for an array), each
  // field's own fields below it when listing recursively. `depth` counts the
  // nested sections so that a schema whose reference leads back into itself
  // ends instead of recursing for ever.
  void printFields(const schema::Schema& node, const std::string& file, std::size_t indent, int depth) {
    const std::map<std::string, schema::Node>* properties = node.properties ? &*node.properties : nullptr;
    const std::vector<std::string>* required = &node.required;
    std::string fieldsFile = file;
    Located items;
    // The element type's properties, with its required list and file, are used only when the
    // node's own properties are absent or empty.
    if ((properties == nullptr || properties->empty()) && node.items) {
      properties = nullptr;
      if (auto resolved = resolve(node.items, file); resolved && resolved->node->properties) {
        items = std::move(*resolved);
        properties = &*items.node->properties;
        required = &items.node->required;
        fieldsFile = items.file;
      }
    }
    // A node with no fields, and no element fields either, prints no FIELDS heading.
    if (properties == nullptr || properties->empty()) return;

    const std::string pad(indent, ' ');
    out_ += pad + "FIELDS:\n";
    for (const auto& [name, property] : *properties) {
      if (!property) continue;
      Located field{property, fieldsFile};
      // If the property cannot be resolved, it is listed unresolved rather than dropped.
      if (auto resolved = resolve(property, fieldsFile)) field = std::move(*resolved);
      const schema::Schema& f = *field.node;
      const bool isRequired = std::ranges::find(*required, name) != required->end();
      // For example, at indent 0 a required field prints as "    title  <string>  [required]". Its
      // details are indented 8 further than the heading.
      out_ += fmt::format("{}    {}  {}{}\n", pad, name, formatType(f), isRequired ? "  [required]" : "");
      if (!f.description.empty()) out_ += wrapText(f.description, indent + 8);
      if (!f.enumValues.empty()) out_ += fmt::format("{}        Enum: {}\n", pad, formatEnum(f.enumValues));
      if (f.defaultValue) out_ += fmt::format("{}        Default: {}\n", pad, formatSchemaValue(*f.defaultValue));
      if (f.constValue) out_ += fmt::format("{}        Const: {}\n", pad, formatSchemaValue(*f.constValue));
      // Nested sections are printed only when recursive, and stop at schema::MaxDepth levels.
      if (recursive_ && depth < schema::MaxDepth) printFields(f, field.file, indent + 8, depth + 1);
      out_ += '\n';
    }
  }

  // Definitions that hold only a description are explanatory notes.
  void printNotes(const schema::Schema& root) {
    std::vector<std::pair<std::string, const schema::Schema*>> notes;
    for (const auto& [name, def] : root.defs) {
      // A definition counts as a note only when it has no type and no properties but does have a
      // description.
      if (def && def->type.empty() && !def->properties && !def->description.empty()) {
        notes.emplace_back(name, def.get());
      }
    }
    if (notes.empty()) return;
    out_ += "NOTES:\n";
    for (const auto& [name, def] : notes) {
      std::string title = name;
      // Underscores become spaces in the title, so "rate_limits" prints as "[rate limits]".
      std::ranges::replace(title, '_', ' ');
      out_ += "  [" + title + "]\n";
      out_ += wrapText(def->description, 4);
      out_ += '\n';
    }
  }

  bool recursive_;
  std::string out_;
};

// The catalogue's description column: the first sentence when it is short,
// else the text cut to 80 bytes.
std::string shortDescription(std::string_view description) {
  std::size_t dot = description.find('.');
  // A first '.' at byte 1 to 79 keeps the sentence through the dot, so "Tasks. More" gives
  // "Tasks.". A leading dot, a dot at 80 or beyond, or no dot falls through to an 80-byte cut.
  if (dot != std::string_view::npos && dot >= 1 && dot < 80) return std::string(description.substr(0, dot + 1));
  return text::Truncate(description, 80);
}

void listResources(std::ostream& out) {
  out << "Available resources for 'qv explain':\n\n";
  TableWriter table(out, 3);
  table.row({"NAME", "KIND", "FORMAT", "DESCRIPTION"});
  for (const schema::ResourceInfo& info : schema::Resources) {
    std::string description;
    // A schema that fails to load leaves its description blank instead of failing the listing.
    if (auto root = schema::LoadSchema(info.schemaFile)) description = shortDescription((*root)->description);
    table.row({info.name, info.kind, info.format, description});
  }
  // The table is flushed before the footer so all rows come out ahead of it.
  table.flush();
  out << "\nUse 'qv explain <resource>' for details.\n";
}

}  // namespace

// The argument is split at its first dot, so "task.frontmatter.status" gives the resource "task"
// and the path "frontmatter.status". The KIND header is written only after the explanation
// succeeds, so a bad path prints nothing to out.
util::Status runExplain(cli::Command& command, const cli::Args& args) {
  if (args.empty()) {
    listResources(command.out());
    return {};
  }
  const std::string& argument = args[0];
  const std::size_t dot = argument.find('.');
  const std::string name = argument.substr(0, dot);
  const std::string path = dot == std::string::npos ? "" : argument.substr(dot + 1);

  auto resource = schema::LoadResource(name);
  if (!resource) return std::unexpected(resource.error());
  const std::string file(resource->info.schemaFile);

  Explainer explainer(command.getBool("recursive"));
  if (path.empty()) {
    explainer.printResource(resource->root, file);
  } else {
    auto field = Explainer::walkPath(resource->root, path, file);
    if (!field) return util::wrap(fmt::format("cannot resolve {}", argument), field.error());
    explainer.printField(*field, path);
  }
  command.out() << fmt::format("KIND:     {}\nVERSION:  qv/v1\nFORMAT:   {}\n\n", resource->info.kind,
                               resource->info.format)
                << explainer.text();
  return {};
}

std::unique_ptr<cli::Command> newExplainCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "explain RESOURCE[.FIELD.PATH]";
  c->shortText = "Documentation for resources and their fields";
  c->longText =
      "Show schema documentation for resource types.\n"
      "\n"
      "Field types, descriptions, required or optional status, enumerations and\n"
      "defaults are all taken from the JSON Schema definitions of the resources.\n"
      "Without an argument, lists all resource types.\n"
      "\n"
      "Examples:\n"
      "  qv explain                          List all resource types\n"
      "  qv explain task                     Show the top-level fields of a task\n"
      "  qv explain task.frontmatter.status  Drill into a single field\n"
      "  qv explain budget.spec.plans        Show array and object fields\n"
      "  qv explain --recursive board        Expand all fields recursively";
  // MaximumNArgs(1) allows no argument, which runExplain answers with the resource list.
  c->args = cli::MaximumNArgs(1);
  c->run = runExplain;
  c->flags().Bool("recursive", "", false, "Print all fields recursively");
  return c;
}

}  // namespace cmd
