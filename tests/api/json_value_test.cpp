/*
 * Tests api::JsonValue, which wraps nlohmann::ordered_json. parse yields a result that is false on
 * bad text. dump reproduces the parsed text with keys in their original order. empty() holds for
 * null and for objects and arrays without elements, and raw() gives mutable access to the held
 * JSON.
 */
#include "api/json_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace json_value_test {

TEST(JsonValue, EmptyMeansNullOrAnObjectOrListWithoutElements) {
  struct Case {
    const char* text;
    bool isNull, empty;
  };
  // Each text must round-trip exactly through dump(); the empty string, 0 and false are values in
  // their own right, so none of them counts as empty.
  const Case cases[] = {
      {"null", true, true}, {"{}", false, true},    {"[]", false, true},  {"{\"a\":1}", false, false},
      {"[0]", false, false}, {"\"\"", false, false}, {"0", false, false}, {"false", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = api::JsonValue::parse(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->isNull(), c.isNull);
    EXPECT_EQ(v->empty(), c.empty);
    EXPECT_EQ(v->dump(), c.text);
  }
  EXPECT_TRUE(api::JsonValue().isNull());
  EXPECT_EQ(api::JsonValue().dump(), "null");
}

TEST(JsonValue, KeepsKeyOrderAndCopiesDeeply) {
  auto v = api::JsonValue::parse(R"({"zeta":1,"alpha":{"b":2,"a":3}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"zeta":1,"alpha":{"b":2,"a":3}})");
  api::JsonValue copy = *v;
  // Changing the copy leaves the original's "zeta" at 1, so copying duplicates the whole tree, and
  // the two compare unequal by content until reassigned.
  copy.raw()["zeta"] = "changed";
  EXPECT_EQ(v->raw()["zeta"], 1);
  EXPECT_NE(copy, *v);
  copy = *v;
  EXPECT_EQ(copy, *v);
}

TEST(JsonValue, BuildsAnObjectInPlace) {
  api::JsonValue meta = api::JsonValue::object();
  EXPECT_TRUE(meta.isObject());
  EXPECT_TRUE(meta.empty());
  meta.raw()["priority"] = "high";
  meta.raw()["estimate"] = 3;
  EXPECT_EQ(meta.dump(), R"({"priority":"high","estimate":3})");
  api::JsonValue fromNull;
  // raw() can replace the whole held value, so a null JsonValue becomes an array in place.
  fromNull.raw() = nlohmann::ordered_json::array({1, 2});
  EXPECT_EQ(fromNull.dump(), "[1,2]");
}

TEST(JsonValue, ParseFailureIsAnErrorValue) {
  EXPECT_FALSE(api::JsonValue::parse("{"));
  EXPECT_FALSE(api::JsonValue::parse(""));
}

}  // namespace
