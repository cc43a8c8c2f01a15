/*
 * Tests the helpers that build request URLs. pathSegment percent-encodes one identifier and
 * refuses those that cannot be a segment. requestPath fills {} placeholders with such segments,
 * withQuery appends a Query to a built path, and Query form-encodes its values in the order added.
 */
#include <gtest/gtest.h>

#include "api/client_internal.h"

namespace request_path_test {

TEST(PathSegment, EncodesEverythingButUnreservedCharacters) {
  struct Case {
    std::string in, out;
  };
  // Every byte outside letters, digits and -._~ becomes %XX in capitals, each UTF-8 byte
  // separately; "..." passes because only "." and ".." are dot segments.
  const Case cases[] = {
      {"0b9e8c1a-3f7d-4c5e-9a2b-1d3e5f7a9c0b", "0b9e8c1a-3f7d-4c5e-9a2b-1d3e5f7a9c0b"},
      {"Az09-._~", "Az09-._~"},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {"x?y#z", "x%3Fy%23z"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"a+b&c=d", "a%2Bb%26c%3Dd"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"...", "..."},
  };
  for (const auto& c : cases) {
    auto got = api::pathSegment(c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_EQ(*got, c.out);
  }
}

TEST(PathSegment, RefusesSegmentsThatWouldAddressAnotherEndpoint) {
  // Each of these would change which path is addressed once joined in: "." and ".." are dot
  // segments, and an empty one leaves a doubled slash.
  for (std::string_view bad : {".", "..", ""}) {
    auto got = api::pathSegment(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_NE(got.error().message.find("request path"), std::string::npos);
  }
  EXPECT_EQ(api::pathSegment("..").error().message, "invalid identifier \"..\" in request path");
}

TEST(RequestPath, FillsEachPlaceholderWithOneSegment) {
  auto path = api::requestPath("/todolist/{}/notes/{}", std::string("t/1"), "n 2");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "/todolist/t%2F1/notes/n%202");
  EXPECT_FALSE(api::requestPath("/todolist/{}", ".."));
  // A placeholder count that differs from the argument count fails rather than leaving {} in place
  // or dropping an argument.
  EXPECT_FALSE(api::requestPath("/todolist/{}/{}", "a"));
  EXPECT_FALSE(api::requestPath("/todolist/{}", "a", "b"));
  auto withQuery = api::withQuery(api::requestPath("/resources/{}", "r1"), api::Query().add("page", 2));
  ASSERT_TRUE(withQuery);
  EXPECT_EQ(*withQuery, "/resources/r1?page=2");
  // A failed path stays a failure once a query is added.
  EXPECT_FALSE(api::withQuery(api::requestPath("/resources/{}", ""), api::Query().add("page", 2)));
}

TEST(Query, KeepsOrderAndEncodesEachValueAsAQueryComponent) {
  EXPECT_EQ(api::Query().str(), "");
  api::Query q;
  // Repeated keys stay, numbers and booleans are written as text, and spaces become + while &, =,
  // /, ?, + and the comma are encoded.
  q.add("search", "fix bug & test").add("limit", 10).add("status", "todo").add("status", "done");
  q.add("tags", "a,b").add("all", true).add("cursor", "x/y=z?+").add("empty", "");
  EXPECT_EQ(q.str(), "?search=fix+bug+%26+test&limit=10&status=todo&status=done&tags=a%2Cb&all=true"
                     "&cursor=x%2Fy%3Dz%3F%2B&empty=");
  EXPECT_EQ(api::queryEscape("caf\xC3\xA9 ~._-"), "caf%C3%A9+~._-");
}

}  // namespace
