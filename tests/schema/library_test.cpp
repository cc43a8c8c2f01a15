/*
 * Exercises schema::Library over a small in-memory table of JSON schema files. Load decodes a file
 * into a shared root node and caches it. ResolveRef finds the node that a "$ref" string
 * designates, and ResolveSchema follows a single reference from a node. Walk visits every node of
 * a file, following references into the files they name. The table includes a file that fails to
 * decode, a self-nesting tree, a reference to the root, and a dangling cross-file reference, so
 * the error paths are driven by the same library as the successful ones.
 */
#include "schema/library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace library_test {

// A small set of files in the shape of the built-in ones.
constexpr util::EmbeddedFile files[] = {
    {"envelope.json", R"({
      "title": "Envelope",
      "$defs": {
        "money": {"type": "object", "description": "An amount.",
                  "properties": {"amount": {"type": "number"}}},
        "alias": {"$ref": "#/$defs/money", "description": "Another name."},
        "a~1b": {"type": "string"},
        "spec": {"type": "string", "description": "the definition"}
      },
      "properties": {
        "spec": {"type": "object", "description": "the property",
                 "properties": {"name": {"type": "string"}}}
      }
    })"},
    {"board.json", R"({
      "title": "Board",
      "properties": {
        "balance": {"$ref": "envelope.json#/$defs/money", "description": "Current balance."},
        "same": {"$ref": "envelope.json#/$defs/money", "description": "An amount."},
        "bare": {"$ref": "envelope.json#/$defs/money"},
        "chained": {"$ref": "envelope.json#/$defs/alias"},
        "columns": {"type": "array", "items": {"$ref": "#/$defs/column"}}
      },
      "$defs": {"column": {"type": "object", "properties": {"query": {"type": "string"}}}}
    })"},
    {"broken.json", R"({"type": ["object"]})"},
    {"loop.json", R"({
      "$defs": {"tree": {"type": "object",
                         "properties": {"children": {"type": "array", "items": {"$ref": "#/$defs/tree"}}}}},
      "properties": {"root": {"$ref": "#/$defs/tree"}}
    })"},
    {"self.json", R"({"properties": {"again": {"$ref": "#"}}})"},
    {"dangling.json", R"({"properties": {"x": {"$ref": "envelope.json#/$defs/nothing"}}})"},
};

// gtest builds a fresh fixture for each TEST_F, so every test starts with its own Library and an
// empty cache.
class LibraryTest : public ::testing::Test {
 protected:
  // The library reads only the files array above, so the names below resolve against exactly these
  // six entries.
  schema::Library library{files};

  // Records a non-fatal failure carrying the loader's message and returns a null Node, so a test
  // can go on after a failed load.
  schema::Node load(std::string_view file) {
    // Load returns an expected-like result, either the root node or an error with a message.
    auto node = library.Load(file);
    EXPECT_TRUE(node) << (node ? "" : node.error().message);
    return node ? *node : nullptr;
  }
  // Looks up the root's property with at, which throws std::out_of_range when the file has no
  // property of that name.
  schema::Node property(std::string_view file, const std::string& name) {
    return load(file)->properties->at(name);
  }
};

// Pointer equality, not just equal content, shows that the second Load reuses the node decoded by
// the first.
TEST_F(LibraryTest, LoadDecodesAFileOnceAndSharesTheNode) {
  auto first = load("board.json");
  auto second = load("board.json");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(first->title, "Board");
}

TEST_F(LibraryTest, LoadReportsMissingAndUndecodableFiles) {
  auto missing = library.Load("nope.json");
  ASSERT_FALSE(missing);
  // The message names the requested file as it was passed in.
  EXPECT_EQ(missing.error().message, "schema file not found: nope.json");

  // Not cached: every call reports the failure again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto broken = library.Load("broken.json");
    ASSERT_FALSE(broken);
    // The decoder reports the JSON pointer of the offending keyword and the kind it found: here
    // "type" holds an array where a string is expected.
    EXPECT_EQ(broken.error().message, "invalid schema broken.json: /type: expected a string, got array");
  }
}

TEST_F(LibraryTest, ResolveRefFindsTheDesignatedNode) {
  auto envelope = load("envelope.json");
  auto board = load("board.json");
  struct Case {
    std::string ref;
    std::string currentFile;
    const schema::Schema* expected;
  };
  // The cases show how fragments resolve. Segments named "$defs" or "defs" are passed over, and a
  // bare name is looked up among the current node's definitions and then among its properties. An
  // empty fragment, "#" and "#/" all mean the root. For example, "#/column/query" finds column in
  // board's $defs and then query among its properties.
  const Case cases[] = {
      {"envelope.json#/$defs/money", "board.json", envelope->defs.at("money").get()},
      {"envelope.json#/defs/money", "board.json", envelope->defs.at("money").get()},
      {"envelope.json#/money", "board.json", envelope->defs.at("money").get()},
      {"#/$defs/money", "envelope.json", envelope->defs.at("money").get()},
      {"#/$defs/column", "board.json", board->defs.at("column").get()},
      {"#/column/query", "board.json", board->defs.at("column")->properties->at("query").get()},
      {"board.json", "envelope.json", board.get()},
      {"board.json#", "envelope.json", board.get()},
      {"board.json#/", "envelope.json", board.get()},
      {"#", "board.json", board.get()},
      // $defs win over properties; JSON-pointer escapes are not decoded.
      {"#/spec", "envelope.json", envelope->defs.at("spec").get()},
      {"#/$defs/a~1b", "envelope.json", envelope->defs.at("a~1b").get()},
  };
  // ASSERT stops at the first failing case, because the dereference on the next line needs a
  // value.
  for (const auto& c : cases) {
    auto node = library.ResolveRef(c.ref, c.currentFile);
    ASSERT_TRUE(node) << c.ref << ": " << node.error().message;
    EXPECT_EQ(node->get(), c.expected) << c.ref;
  }
}

TEST_F(LibraryTest, ResolveRefReportsWhatDoesNotResolve) {
  struct Case {
    std::string ref;
    std::string currentFile;
    std::string error;
  };
  // Fragment errors quote the fragment without its '#' and name the file actually searched. A
  // trailing "/" or an extra segment fails, and "a/b" does not match the definition "a~1b".
  // Missing-file and decode errors pass through with the same text Load gives.
  const Case cases[] = {
      {"envelope.json#/$defs/nothing", "board.json", R"(cannot resolve ref fragment "/$defs/nothing" in envelope.json)"},
      {"#/$defs/money/nothing", "envelope.json", R"(cannot resolve ref fragment "/$defs/money/nothing" in envelope.json)"},
      // "properties" is a segment like any other, not a keyword to skip.
      {"#/properties/spec", "envelope.json", R"(cannot resolve ref fragment "/properties/spec" in envelope.json)"},
      {"#/$defs/money/", "envelope.json", R"(cannot resolve ref fragment "/$defs/money/" in envelope.json)"},
      {"#/$defs/a/b", "envelope.json", R"(cannot resolve ref fragment "/$defs/a/b" in envelope.json)"},
      {"missing.json#/$defs/money", "board.json", "schema file not found: missing.json"},
      {"#/x", "missing.json", "schema file not found: missing.json"},
      {"broken.json#/x", "board.json", "invalid schema broken.json: /type: expected a string, got array"},
  };
  for (const auto& c : cases) {
    auto node = library.ResolveRef(c.ref, c.currentFile);
    // ASSERT keeps error() from being read on a result that unexpectedly succeeded.
    ASSERT_FALSE(node) << c.ref;
    EXPECT_EQ(node.error().message, c.error) << c.ref;
  }
}

// A node without "$ref" comes back as the very same pointer, whatever its description.
TEST_F(LibraryTest, ResolveSchemaReturnsANodeWithoutRefUnchanged) {
  auto columns = property("board.json", "columns");
  auto resolved = library.ResolveSchema(columns, "board.json");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->get(), columns.get());

  auto query = load("board.json")->defs.at("column")->properties->at("query");  // no description
  resolved = library.ResolveSchema(query, "board.json");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->get(), query.get());
}

// When the referring node has a description of its own that differs from the target's, the result
// is a new node carrying that description. It shares the target's type and child nodes, and the
// cached target keeps its own text. With no description, or the target's own, the cached target
// itself is returned.
TEST_F(LibraryTest, ResolveSchemaKeepsTheReferringDescriptionOnACopy) {
  auto money = load("envelope.json")->defs.at("money");

  auto balance = library.ResolveSchema(property("board.json", "balance"), "board.json");
  ASSERT_TRUE(balance);
  EXPECT_NE(balance->get(), money.get());
  EXPECT_EQ((*balance)->description, "Current balance.");
  EXPECT_EQ((*balance)->type, "object");
  // Children are shared by pointer, so the copy goes only one node deep.
  EXPECT_EQ((*balance)->properties->at("amount").get(), money->properties->at("amount").get());
  EXPECT_EQ(money->description, "An amount.");  // the cached target is untouched

  // "same" repeats the target's description word for word and "bare" has none, so neither needs a
  // copy.
  for (const char* name : {"same", "bare"}) {
    auto resolved = library.ResolveSchema(property("board.json", name), "board.json");
    ASSERT_TRUE(resolved) << name;
    EXPECT_EQ(resolved->get(), money.get()) << name;
  }
}

// "chained" points at alias, which itself refers on to money. That second reference is not
// followed, so the result still carries alias's "$ref" and alias's description.
TEST_F(LibraryTest, ResolveSchemaGoesOneLevelOnly) {
  auto resolved = library.ResolveSchema(property("board.json", "chained"), "board.json");
  ASSERT_TRUE(resolved);
  EXPECT_EQ((*resolved)->ref, "#/$defs/money");
  EXPECT_EQ((*resolved)->description, "Another name.");
}

// The error comes from resolving in envelope.json, not in the file that holds the reference, and
// it is passed on unchanged.
TEST_F(LibraryTest, ResolveSchemaPassesResolutionErrorsOn) {
  auto resolved = library.ResolveSchema(property("dangling.json", "x"), "dangling.json");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().message, R"(cannot resolve ref fragment "/$defs/nothing" in envelope.json)");
}

// Each visit gets a path, the node, and the file the node lives in. A node in the walked file has
// the path "file#pointer". Following a reference appends " -> " plus the reference text as written
// plus the pointer inside the target, and the file argument switches to the target's file. A local
// ref such as "#/$defs/column" keeps board.json as the file.
TEST_F(LibraryTest, WalkVisitsReferencedNodesInTheirOwnFile) {
  std::vector<std::string> visits;
  auto status = library.Walk("board.json", [&](std::string_view path, const schema::Schema&, std::string_view file) {
    visits.push_back(std::string(file) + " " + std::string(path));
  });
  ASSERT_TRUE(status) << status.error().message;
  // Only membership is checked, so the order of visits and any extra visits do not matter.
  auto visited = [&](const std::string& entry) { return std::ranges::find(visits, entry) != visits.end(); };
  EXPECT_TRUE(visited("board.json board.json#/properties/balance"));
  EXPECT_TRUE(visited("envelope.json board.json#/properties/balance -> envelope.json#/$defs/money"));
  EXPECT_TRUE(visited("envelope.json board.json#/properties/balance -> envelope.json#/$defs/money/properties/amount"));
  EXPECT_TRUE(visited("board.json board.json#/properties/columns/items -> #/$defs/column/properties/query"));
  // The alias's own reference is followed inside the envelope file.
  EXPECT_TRUE(visited(
      "envelope.json board.json#/properties/chained -> envelope.json#/$defs/alias -> #/$defs/money"));
}

// In loop.json, tree's array items refer back to tree; in self.json, a property refers to "#", the
// root itself. Following either reference nests without end, so Walk stops at a depth of 32 and
// names the likely cause in its message.
TEST_F(LibraryTest, WalkStopsOnAReferenceBackToAnEnclosingNode) {
  for (const char* file : {"loop.json", "self.json"}) {
    int visits = 0;
    auto status = library.Walk(file, [&](std::string_view, const schema::Schema&, std::string_view) { ++visits; });
    ASSERT_FALSE(status) << file;
    EXPECT_NE(status.error().message.find(std::string("schema ") + file + " nests deeper than 32 levels at "),
              std::string::npos)
        << status.error().message;
    EXPECT_NE(status.error().message.find("a $ref refers back to a node that contains it"), std::string::npos);
    // The bound only shows that the walk ended instead of expanding the cycle without limit.
    EXPECT_LT(visits, 10000) << file;
  }
}

TEST_F(LibraryTest, WalkReportsTheFirstReferenceThatDoesNotResolve) {
  auto status = library.Walk("dangling.json", [](std::string_view, const schema::Schema&, std::string_view) {});
  ASSERT_FALSE(status);
  // The message is the referring node's path, then the ref text in quotes, then the resolver's own
  // message.
  EXPECT_EQ(status.error().message,
            R"(dangling.json#/properties/x: $ref "envelope.json#/$defs/nothing": )"
            R"(cannot resolve ref fragment "/$defs/nothing" in envelope.json)");
}

// refFile returns the text before '#', or the whole ref when there is no '#'. When that part is
// empty, including for an empty ref, it returns the current file instead.
TEST(RefFile, IsTheFilePartOrTheCurrentFile) {
  EXPECT_EQ(schema::refFile("a.json#/x", "b.json"), "a.json");
  EXPECT_EQ(schema::refFile("a.json", "b.json"), "a.json");
  EXPECT_EQ(schema::refFile("#/x", "b.json"), "b.json");
  EXPECT_EQ(schema::refFile("", "b.json"), "b.json");
}

}  // namespace
