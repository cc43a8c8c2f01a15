// The text layout of explain: word wrapping and the rendering of schema
// values, whose edges the built-in schemas do not all reach.
#include "cmd/explain.h"

#include <gtest/gtest.h>

#include <string>

namespace explain_test {

using schema::Value;
using Kind = schema::Value::Kind;

TEST(WrapText, FillsLinesUpToSeventyEightBytesIndentIncluded) {
  // 8 + 69 = 77 bytes fit with one word; the next word would make 80.
  const std::string first(69, 'a');
  EXPECT_EQ(cmd::wrapText(first + " bb", 8), "        " + first + "\n        bb\n");
  // Exactly 78 bytes stay on one line.
  const std::string fits(67, 'a');
  EXPECT_EQ(cmd::wrapText(fits + " bb", 8), "        " + fits + " bb\n");
}

TEST(WrapText, AWordLongerThanTheRoomStandsAloneUnbroken) {
  const std::string word(90, 'w');
  EXPECT_EQ(cmd::wrapText("short " + word + " tail", 8),
            "        short\n        " + word + "\n        tail\n");
}

TEST(WrapText, EachTextLineWrapsOnItsOwnAndLosesItsSpacing) {
  EXPECT_EQ(cmd::wrapText("one\n\n   two   three\n \t \nfour", 4), "    one\n\n    two three\n    four\n");
  EXPECT_EQ(cmd::wrapText("ends\n", 2), "  ends\n\n");
}

TEST(FormatSchemaValue, RendersEachKindAsPeopleReadIt) {
  Value text{.kind = Kind::Text, .text = "manual"};
  Value list{.kind = Kind::List, .items = {text, Value{.kind = Kind::Number, .number = 2}}};
  Value object{.kind = Kind::Object,
               .members = {{"b", Value{.kind = Kind::Bool, .boolean = true}}, {"a", Value{.kind = Kind::List}}}};
  struct Case {
    Value value;
    std::string out;
  };
  const Case cases[] = {
      {Value{.kind = Kind::Text}, ""},
      {text, "manual"},
      {Value{.kind = Kind::Number, .number = 300}, "300"},
      {Value{.kind = Kind::Number, .number = 42.5}, "42.5"},
      {Value{.kind = Kind::Bool}, "false"},
      {Value{.kind = Kind::List}, "[]"},
      {list, "[manual 2]"},
      {Value{.kind = Kind::Object}, "map[]"},
      {object, "map[a:[] b:true]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::formatSchemaValue(c.value), c.out);
}

}  // namespace
