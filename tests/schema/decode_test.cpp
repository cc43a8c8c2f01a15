/*
 * Tests schema::decodeSchema, which parses JSON text into a Node tree covering a subset of JSON
 * Schema keywords. A keyword of the wrong JSON type fails with a JSON Pointer to its place, the
 * expected kind and the kind found. Text that is not JSON fails as well. Optionals keep absent,
 * null, empty and falsy values apart, and literal values keep their JSON kind in a Value.
 */
#include <gtest/gtest.h>

#include <string>

#include "schema/library.h"

namespace decode_test {

using schema::Value;

// Records a test failure if decoding fails and returns nullptr in that case, so each test can
// dereference the node directly.
schema::Node decodeOk(const std::string& json) {
  auto node = schema::decodeSchema(json);
  EXPECT_TRUE(node) << json << " -> " << (node ? "" : node.error().message);
  return node ? *node : nullptr;
}

// Error paths are JSON Pointers: "/" is the root, and a "/" inside a key is written "~1". Type
// arrays such as ["string", "null"] are refused. A length of 1.5 is reported as a "number" when an
// "integer" was expected.
TEST(DecodeSchema, RefusesDocumentsThatDoNotFitTheRecord) {
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {R"({"type": ["string", "null"]})", "/type: expected a string, got array"},
      {R"({"properties": {"a": {"type": ["string"]}}})", "/properties/a/type: expected a string, got array"},
      {R"({"$defs": {"x": {"items": {"type": 3}}}})", "/$defs/x/items/type: expected a string, got number"},
      {R"({"properties": []})", "/properties: expected an object, got array"},
      {R"({"properties": {"a/b": 7}})", "/properties/a~1b: expected an object, got number"},
      {R"({"required": "name"})", "/required: expected an array, got string"},
      {R"({"required": ["name", 1]})", "/required/1: expected a string, got number"},
      {R"({"enum": {"a": 1}})", "/enum: expected an array, got object"},
      {R"({"minLength": 1.5})", "/minLength: expected an integer, got number"},
      {R"({"maxLength": "10"})", "/maxLength: expected an integer, got string"},
      {R"({"description": false})", "/description: expected a string, got boolean"},
      {R"(["not", "an", "object"])", "/: expected an object, got array"},
      {"null", "/: expected an object, got null"},
  };
  for (const auto& c : cases) {
    auto node = schema::decodeSchema(c.json);
    ASSERT_FALSE(node) << c.json;
    EXPECT_EQ(node.error().message, c.error) << c.json;
  }
}

// Each of these fails: empty text, an unclosed object, a missing value and trailing text after a
// complete object. Only the presence of a message is checked.
TEST(DecodeSchema, RefusesTextThatIsNotJSON) {
  for (const char* text : {"", "{", "{\"title\": }", "{} trailing"}) {
    auto node = schema::decodeSchema(text);
    ASSERT_FALSE(node) << text;
    EXPECT_FALSE(node.error().message.empty());
  }
}

// A null "properties" is read as absent, the same as a missing one, while "{}" is present and
// empty.
TEST(DecodeSchema, TellsAbsentPropertiesFromEmptyOnes) {
  EXPECT_FALSE(decodeOk(R"({"type": "object"})")->properties.has_value());
  EXPECT_FALSE(decodeOk(R"({"properties": null})")->properties.has_value());

  auto empty = decodeOk(R"({"properties": {}})");
  ASSERT_TRUE(empty->properties.has_value());
  EXPECT_TRUE(empty->properties->empty());
}

// Null is read as absent for these three keywords, while 0, "" and false are kept as present
// values of their own kind.
TEST(DecodeSchema, NullConstAndDefaultCountAsAbsentButFalsyValuesArePresent) {
  auto nulls = decodeOk(R"({"const": null, "default": null, "additionalProperties": null})");
  EXPECT_FALSE(nulls->constValue.has_value());
  EXPECT_FALSE(nulls->defaultValue.has_value());
  EXPECT_FALSE(nulls->additionalProperties.has_value());

  auto falsy = decodeOk(R"({"const": 0, "default": "", "additionalProperties": false})");
  ASSERT_TRUE(falsy->constValue.has_value());
  EXPECT_EQ(falsy->constValue->kind, Value::Kind::Number);
  EXPECT_EQ(falsy->constValue->number, 0);
  ASSERT_TRUE(falsy->defaultValue.has_value());
  EXPECT_EQ(falsy->defaultValue->kind, Value::Kind::Text);
  EXPECT_EQ(falsy->defaultValue->text, "");
  ASSERT_TRUE(falsy->additionalProperties.has_value());
  EXPECT_EQ(falsy->additionalProperties->kind, Value::Kind::Bool);
  EXPECT_FALSE(falsy->additionalProperties->boolean);
}

// 2 and 42.5 are both Number. Object members iterate in key order, with "b" before "k", whatever
// order the text gives.
TEST(DecodeSchema, ValuesKeepTheirJSONKind) {
  auto node = decodeOk(R"({"enum": ["a", 2, 42.5, true, null, [1, "x"], {"k": "v", "b": []}],
                           "default": ["manual"]})");
  ASSERT_EQ(node->enumValues.size(), 7u);
  const auto& e = node->enumValues;
  EXPECT_EQ(e[0].kind, Value::Kind::Text);
  EXPECT_EQ(e[0].text, "a");
  EXPECT_EQ(e[1].kind, Value::Kind::Number);
  EXPECT_EQ(e[1].number, 2);
  EXPECT_EQ(e[2].number, 42.5);
  EXPECT_EQ(e[3].kind, Value::Kind::Bool);
  EXPECT_TRUE(e[3].boolean);
  EXPECT_EQ(e[4].kind, Value::Kind::Null);
  ASSERT_EQ(e[5].kind, Value::Kind::List);
  ASSERT_EQ(e[5].items.size(), 2u);
  EXPECT_EQ(e[5].items[1].text, "x");
  ASSERT_EQ(e[6].kind, Value::Kind::Object);
  ASSERT_EQ(e[6].members.size(), 2u);
  EXPECT_EQ(e[6].members.begin()->first, "b");  // key order
  EXPECT_EQ(e[6].members.at("k").text, "v");

  ASSERT_TRUE(node->defaultValue.has_value());
  ASSERT_EQ(node->defaultValue->kind, Value::Kind::List);
  EXPECT_EQ(node->defaultValue->items.at(0).text, "manual");
}

// "$schema", "$id" and "examples" are skipped without error. "$ref" is kept as text and not
// followed, and a nested definition with no "type" leaves an empty type.
TEST(DecodeSchema, ReadsEveryKeywordOfTheSubsetAndIgnoresTheRest) {
  auto node = decodeOk(R"({
    "$schema": "https://json-schema.org/draft/2020-12/schema",
    "$id": "https://example.com/x.json",
    "examples": [1],
    "title": "T",
    "description": "line one\nline two",
    "type": "string",
    "format": "uuid",
    "pattern": "^[a-z]+$",
    "minLength": 1,
    "maxLength": 100,
    "required": ["a", "b"],
    "$ref": "other.json#/$defs/x",
    "items": {"type": "integer"},
    "$defs": {"note": {"description": "only text"}},
    "properties": {"a": {"type": "boolean"}}
  })");
  EXPECT_EQ(node->title, "T");
  EXPECT_EQ(node->description, "line one\nline two");
  EXPECT_EQ(node->type, "string");
  EXPECT_EQ(node->format, "uuid");
  EXPECT_EQ(node->pattern, "^[a-z]+$");
  EXPECT_EQ(node->minLength, 1);
  EXPECT_EQ(node->maxLength, 100);
  EXPECT_EQ(node->required, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(node->ref, "other.json#/$defs/x");
  ASSERT_TRUE(node->items);
  EXPECT_EQ(node->items->type, "integer");
  ASSERT_EQ(node->defs.count("note"), 1u);
  EXPECT_EQ(node->defs.at("note")->description, "only text");
  EXPECT_TRUE(node->defs.at("note")->type.empty());
  ASSERT_TRUE(node->properties);
  EXPECT_EQ(node->properties->at("a")->type, "boolean");
}

// An empty object decodes with every optional keyword unset and every list and map empty.
TEST(DecodeSchema, AbsentOptionalKeywordsStayEmpty) {
  auto node = decodeOk("{}");
  EXPECT_FALSE(node->items);
  EXPECT_FALSE(node->minLength.has_value());
  EXPECT_FALSE(node->maxLength.has_value());
  EXPECT_TRUE(node->defs.empty());
  EXPECT_TRUE(node->enumValues.empty());
  EXPECT_TRUE(node->ref.empty());
}

}  // namespace
