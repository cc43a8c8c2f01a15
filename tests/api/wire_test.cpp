/*
 * Tests the api::wire JSON codec. Sample records, with decode and encode functions found by
 * argument-dependent lookup, are written by toText and toJson and read by fromText. The checks pin
 * down key order, the rule each Writer call applies, number and UTF-8 handling, Reader messages
 * that name the key path, and time offsets. Further tests hold the streaming readers
 * (listFromText, parseStreamingMembers) and the hand-written parse to the same results, or the
 * very same messages, as a whole-document decode or the library's own Json::parse. That includes
 * every prefix of a document and a set of malformed inputs. listLengthHint is checked against
 * element counts.
 */
#include "api/wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

// Sample records written the way endpoint records are: a struct and its codec
// next to it, found by argument-dependent lookup.
namespace sample {

// Read with three keys but written with two: deadline is never encoded, so a request's "parent"
// shows at most id and title.
struct Link {
  std::string id;
  std::string title;
  api::Time deadline;
};

void decode(api::wire::Reader& r, Link& l) {
  r.field("id", l.id);
  r.field("title", l.title);
  r.field("deadline", l.deadline);
}

// title goes through omitEmpty, which is why an empty Link encodes as {"id":""} in the
// set-optionals test.
void encode(api::wire::Writer& w, const Link& l) {
  w.field("id", l.id);
  w.omitEmpty("title", l.title);
}

// One field of each kind the Reader handles: string, string list, Time, int64, double, bool, raw
// JSON, optional record and record list.
struct Item {
  std::string id;
  std::string title;
  std::vector<std::string> tags;
  api::Time created_at;
  api::Time deadline;
  std::int64_t checkInCount = 0;
  double amount = 0;
  bool resolved = false;
  api::JsonValue metadata;
  std::optional<Link> derivedFrom;
  std::vector<Link> linkedTo;
};

// Key order in the text does not matter to this decode; the reader test gives "title" before "id".
void decode(api::wire::Reader& r, Item& t) {
  r.field("id", t.id);
  r.field("title", t.title);
  r.field("tags", t.tags);
  r.field("created_at", t.created_at);
  r.field("deadline", t.deadline);
  r.field("checkInCount", t.checkInCount);
  r.field("amount", t.amount);
  r.field("resolved", t.resolved);
  r.field("metadata", t.metadata);
  r.field("derivedFrom", t.derivedFrom);
  r.field("linkedTo", t.linkedTo);
}

struct ItemsResponse {
  std::vector<Item> items;
  std::int64_t total = 0;
};

void decode(api::wire::Reader& r, ItemsResponse& resp) {
  r.field("items", resp.items);
  r.field("total", resp.total);
}

// A reply holding nothing but its list: what listFromText reads.
struct ItemsOnly {
  std::vector<Item> items;
};

void decode(api::wire::Reader& r, ItemsOnly& resp) { r.field("items", resp.items); }

struct UpdateRequest {
  std::string title;                               // always
  std::string description;                         // omitted when empty
  std::optional<std::string> status;               // optional
  std::vector<std::string> tags;                   // omitted when empty
  std::optional<std::string> groupId;              // null when unset
  std::vector<std::string> linkedItemIds;          // always, absent as null
  std::vector<std::string> columns;                // always, empty as []
  api::JsonValue metadata;                         // omitted when empty
  double amount = 0;                               // always
  std::optional<std::vector<std::string>> labels;  // optional
  std::optional<Link> parent;                      // optional record
  std::int64_t limit = 0;                          // omitted when empty
  bool hidden = false;                             // omitted when empty
  api::Time startsAt;                              // always
};

// Output keys follow the order of these calls, not declaration or alphabetical order; an empty
// request gives title, groupId, linkedItemIds, columns, amount, startsAt.
void encode(api::wire::Writer& w, const UpdateRequest& r) {
  w.field("title", r.title);
  w.omitEmpty("description", r.description);
  w.optional("status", r.status);
  w.omitEmpty("tags", r.tags);
  // Unlike optional() above, which drops an unset status, nullWhenUnset writes "groupId":null.
  w.nullWhenUnset("groupId", r.groupId);
  // field() on an empty vector writes null, while list() on the next line writes [].
  w.field("linkedItemIds", r.linkedItemIds);
  w.list("columns", r.columns);
  w.omitEmpty("metadata", r.metadata);
  w.field("amount", r.amount);
  w.optional("labels", r.labels);
  w.optional("parent", r.parent);
  w.omitEmpty("limit", r.limit);
  w.omitEmpty("hidden", r.hidden);
  w.field("startsAt", r.startsAt);
}

}  // namespace sample

namespace wire_test {

using api::wire::fromText;
using api::wire::toText;

// On failure this records a nonfatal failure and returns "", so the caller's comparison also fails
// and shows the mismatch instead of dereferencing an error.
std::string body(const sample::UpdateRequest& r) {
  auto text = toText(r);
  EXPECT_TRUE(text) << text.error().message;
  return text ? *text : "";
}

// Every omitEmpty key and unset optional vanishes, and an unset Time is written as null.
TEST(WireWriter, EmptyRequestAppliesEachRuleInKeyOrder) {
  EXPECT_EQ(body({}),
            R"({"title":"","groupId":null,"linkedItemIds":null,"columns":[],"amount":0,"startsAt":null})");
}

TEST(WireWriter, FilledRequestWritesEveryKeyInListedOrder) {
  sample::UpdateRequest r;
  r.title = "Zebra";
  r.description = "d";
  r.status = "done";
  r.tags = {"b", "a"};
  r.groupId = "g1";
  r.linkedItemIds = {"x"};
  r.columns = {"Todo"};
  // The parsed metadata keeps "z" before "a" in the output, so object keys are not sorted on the
  // way through.
  r.metadata = *api::JsonValue::parse(R"({"z":1,"a":[true,null]})");
  r.amount = 12.5;
  r.labels = std::vector<std::string>{"l"};
  r.parent = sample::Link{"p1", "Parent", {}};
  r.limit = 3;
  r.hidden = true;
  // The fraction .500 is written as .5 and the +02:00 offset is kept, as the expected text shows.
  r.startsAt = *api::Time::Parse("2025-06-01T09:30:00.500+02:00");
  EXPECT_EQ(body(r),
            R"({"title":"Zebra","description":"d","status":"done","tags":["b","a"],"groupId":"g1",)"
            R"("linkedItemIds":["x"],"columns":["Todo"],"metadata":{"z":1,"a":[true,null]},"amount":12.5,)"
            R"("labels":["l"],"parent":{"id":"p1","title":"Parent"},"limit":3,"hidden":true,)"
            R"("startsAt":"2025-06-01T09:30:00.5+02:00"})");
}

// An optional that holds a value is written even when that value is empty ("" or []). Emptiness
// only matters to omitEmpty.
TEST(WireWriter, SetOptionalsAreWrittenEvenWhenEmpty) {
  sample::UpdateRequest r;
  r.status = "";
  r.groupId = "";
  r.labels = std::vector<std::string>{};
  r.parent = sample::Link{};
  r.metadata = api::JsonValue::object();  // empty object: still left out
  EXPECT_EQ(body(r), R"({"title":"","status":"","groupId":"","linkedItemIds":null,"columns":[],"amount":0,)"
                     R"("labels":[],"parent":{"id":""},"startsAt":null})");
}

TEST(WireWriter, NumbersUseTheShortestFormAndRefuseNonFiniteValues) {
  struct Case {
    double value;
    std::string json;
  };
  // Shortest form: 0.1 stays 0.1, whole doubles carry no ".0", and 1e21 switches to exponent
  // notation as "1e+21".
  const Case cases[] = {{1, "1"}, {-3, "-3"}, {0.1, "0.1"}, {42.75, "42.75"}, {1e21, "1e+21"}, {-0.5, "-0.5"}};
  for (const auto& c : cases) {
    sample::UpdateRequest r;
    r.amount = c.value;
    // The trailing comma anchors the match, so "1" cannot be found as the start of a longer
    // number.
    EXPECT_NE(body(r).find("\"amount\":" + c.json + ","), std::string::npos) << c.value << " -> " << body(r);
  }
  // NaN and infinity make toText return an error instead of text.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    sample::UpdateRequest r;
    r.amount = bad;
    auto text = toText(r);
    ASSERT_FALSE(text);
    EXPECT_NE(text.error().message.find("unsupported value"), std::string::npos);
  }
}

TEST(WireWriter, InvalidUTF8IsReplacedRatherThanRefused) {
  sample::UpdateRequest r;
  // The literal is split so the hex escape stops at \xff; otherwise 'b', a hex digit, would join
  // the escape.
  r.title = "a\xff" "b";
  // The bad byte becomes U+FFFD (EF BF BD) and the bytes around it are kept.
  EXPECT_NE(body(r).find("\"title\":\"a\xEF\xBF\xBD" "b\""), std::string::npos);
}

TEST(WireReader, ReadsEveryTypeAndKeepsTheTimesOffset) {
  sample::ItemsResponse resp;
  // "unknown" and the nested "extra" key are skipped without error, and "items" is read although
  // it comes after "total".
  auto status = fromText(R"({
    "total": 2, "unknown": {"deep": [1, 2]},
    "items": [
      {"title": "First", "id": "a", "tags": ["x", "y"], "created_at": "2025-06-01T23:45:00+02:00",
       "deadline": null, "checkInCount": 7, "amount": 3, "resolved": true,
       "metadata": {"k": "v", "n": 1.5},
       "derivedFrom": {"id": "p", "title": "Parent", "deadline": "2025-07-01T00:00:00Z"},
       "linkedTo": [{"id": "l1"}, {"id": "l2", "extra": false}]},
      {"id": "b"}
    ]})",
                         resp);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(resp.total, 2);
  ASSERT_EQ(resp.items.size(), 2u);
  const auto& first = resp.items[0];
  EXPECT_EQ(first.id, "a");
  EXPECT_EQ(first.title, "First");
  EXPECT_EQ(first.tags, (std::vector<std::string>{"x", "y"}));
  // DateTime shows the wall time in the given offset (23:45), not that instant converted to UTC.
  EXPECT_EQ(first.created_at.DateTime(), "2025-06-01 23:45");
  EXPECT_EQ(first.created_at.Format(), "2025-06-01T23:45:00+02:00");
  // JSON null leaves a Time unset.
  EXPECT_FALSE(first.deadline.isSet());
  EXPECT_EQ(first.checkInCount, 7);
  // The whole number 3 decodes into a double field.
  EXPECT_EQ(first.amount, 3.0);
  EXPECT_TRUE(first.resolved);
  EXPECT_EQ(first.metadata.dump(), R"({"k":"v","n":1.5})");
  ASSERT_TRUE(first.derivedFrom);
  EXPECT_EQ(first.derivedFrom->title, "Parent");
  EXPECT_EQ(first.derivedFrom->deadline.Date(), "2025-07-01");
  ASSERT_EQ(first.linkedTo.size(), 2u);
  EXPECT_EQ(first.linkedTo[1].id, "l2");

  const auto& second = resp.items[1];
  EXPECT_EQ(second.id, "b");
  // Keys absent from the second item leave each field at its default.
  EXPECT_TRUE(second.tags.empty());
  EXPECT_FALSE(second.created_at.isSet());
  EXPECT_TRUE(second.metadata.isNull());
  EXPECT_FALSE(second.derivedFrom);
  EXPECT_TRUE(second.linkedTo.empty());
}

TEST(WireReader, NullsAndMissingKeysLeaveFieldsEmpty) {
  sample::Item item;
  auto status = fromText(R"({"id": null, "tags": null, "created_at": null, "checkInCount": null,
                             "metadata": null, "derivedFrom": null, "linkedTo": null})",
                         item);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(item.id, "");
  EXPECT_TRUE(item.tags.empty());
  EXPECT_FALSE(item.created_at.isSet());
  EXPECT_EQ(item.checkInCount, 0);
  EXPECT_TRUE(item.metadata.isNull());
  EXPECT_FALSE(item.derivedFrom);
  // An empty object decodes successfully.
  EXPECT_TRUE(fromText("{}", item));
}

TEST(WireReader, WrongTypesAndBadTimesFailNamingTheKey) {
  struct Case {
    const char* json;
    const char* expected;  // part of the message
  };
  // Paths nest as in the messages below: "[i]" for list elements and ".key" for record fields,
  // e.g. "linkedTo[0].deadline". 18446744073709551615 overflows int64 and fails; a top-level array
  // fails for a record.
  const Case cases[] = {
      {R"({"title": 5})", "key \"title\": cannot decode number as string"},
      {R"({"tags": "x"})", "key \"tags\": cannot decode string as array"},
      {R"({"tags": ["x", 1]})", "key \"tags[1]\": cannot decode number as string"},
      {R"({"checkInCount": 1.5})", "key \"checkInCount\": cannot decode number as integer"},
      {R"({"checkInCount": "7"})", "key \"checkInCount\""},
      {R"({"checkInCount": 18446744073709551615})", "key \"checkInCount\""},
      {R"({"amount": "3"})", "key \"amount\": cannot decode string as number"},
      {R"({"resolved": 1})", "key \"resolved\": cannot decode number as boolean"},
      {R"({"created_at": "2025-06-01"})", "key \"created_at\": invalid RFC 3339 time"},
      {R"({"created_at": 1717000000})", "key \"created_at\": cannot decode number"},
      {R"({"derivedFrom": "p"})", "key \"derivedFrom\": cannot decode string as object"},
      {R"({"linkedTo": [{"deadline": "soon"}]})", "key \"linkedTo[0].deadline\": invalid RFC 3339 time"},
      {R"([1, 2])", "cannot decode array as object"},
  };
  // Messages are matched by substring, so they may carry more text than the expected part.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    sample::Item item;
    auto status = fromText(c.json, item);
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find(c.expected), std::string::npos) << status.error().message;
  }
}

// Empty input has a fixed message, and the truncated case checks that the library's
// "[json.exception" prefix is stripped from what callers see.
TEST(WireReader, BadJsonTextFails) {
  sample::Item item;
  auto empty = fromText("", item);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "unexpected end of JSON input");
  auto truncated = fromText(R"({"id": "a")", item);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message.find("[json.exception"), std::string::npos);
  EXPECT_FALSE(fromText("<html>", item));
}

TEST(WireReader, BareArraysDecodeAndNullGivesAnEmptyList) {
  // The stale element is dropped, not appended to, and null decodes to an empty list.
  std::vector<sample::Link> links{{"stale", "", {}}};
  ASSERT_TRUE(fromText(R"([{"id": "a"}, {"id": "b"}])", links));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[1].id, "b");
  std::vector<sample::Link> none;
  ASSERT_TRUE(fromText("null", none));
  EXPECT_TRUE(none.empty());
}

// Microsecond precision and the -08:00 offset survive toJson and a fresh Parse, and the wall time
// stays local to that offset.
TEST(WireRoundTrip, TimesSurviveWithTheirOffset) {
  sample::UpdateRequest r;
  r.startsAt = *api::Time::Parse("2025-12-31T23:59:59.000001-08:00");
  auto json = api::wire::toJson(r);
  ASSERT_TRUE(json);
  auto back = api::Time::Parse((*json)["startsAt"].get<std::string>());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r.startsAt);
  EXPECT_EQ(back->DateTimeSeconds(), "2025-12-31 23:59:59");
}

// Decoding a list as it is parsed gives what decoding the whole document
// gives: the same records, the same messages, the same untouched result.
TEST(WireListReader, ReadsEveryReplyAsTheWholeDocumentDecodeDoes) {
  // Builds depth opening brackets followed by depth closing ones; 200 stays under the nesting
  // limit and 400 goes past it (the limit is 256 in the parse tests below).
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string cases[] = {
      R"({"total": 2, "items": [{"id": "a", "title": "A", "tags": ["x", "y"], "metadata": {"k": [1, {"z": null}]},
          "linkedTo": [{"id": "l1"}, {"id": "l2"}], "created_at": "2025-06-01T23:45:00+02:00"}, {"id": "b"}]})",
      R"({"items": []})",
      "null",
      "{}",
      R"({"items": null})",
      R"({"items": [null, {"id": "b"}]})",
      R"({"items": {"id": "a"}})",
      R"([{"id": "a"}])",
      R"("items")",
      R"({"items": [{"id": "a"}, {"title": 5}]})",
      R"({"items": [1]})",
      R"({"items": [{"created_at": "2025-06-01"}]})",
      R"({"items": [{"linkedTo": [{"id": "x"}, {"deadline": "soon"}]}]})",
      // A key given twice: its last value counts.
      R"({"items": [{"id": "a"}], "items": [{"id": "b"}]})",
      R"({"items": [{"title": 5}], "items": null})",
      R"({"items": [{"title": 5}], "items": []})",
      R"({"items": [{"id": "a"}], "items": 3})",
      R"({"items": 3, "items": [{"id": "b"}]})",
      // Lists elsewhere, and "items" deeper down, are not the list.
      R"({"other": [[1, 2], [3]], "items": [{"id": "a", "metadata": {"items": [5]}}], "more": {"items": [1]}})",
      R"({"items": [{"id": "a", "metadata": {"deep": )" + nested(200) + "}}]}",
      // Hostile text: nesting past the limit, bytes that are not UTF-8.
      R"({"items": [{"id": "a", "metadata": {"deep": )" + nested(400) + "}}]}",
      "{\"items\": [{\"id\": \"a\xff\", \"title\": \"\xc3\"}]}",
      // A syntax error anywhere wins over a bad record before it.
      R"({"items": [{"title": 5}], "oops")",
      R"({"items": [{"id": "a"}]} trailing)",
      "",
      "<html>",
  };
  auto summary = [](const std::vector<sample::Item>& items) {
    std::string out;
    for (const auto& item : items) {
      out += item.id + "|" + item.title + "|" + item.created_at.Format() + "|" + item.metadata.dump() + "|";
      for (const auto& tag : item.tags) out += tag + ",";
      for (const auto& link : item.linkedTo) out += link.id + ";";
      out += "\n";
    }
    return out;
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Both paths start from one stale item, so equal summaries also prove they clear or keep prior
    // contents the same way on null, on absence and on failure.
    const std::vector<sample::Item> stale{sample::Item{.id = "stale"}};
    sample::ItemsOnly whole{stale};
    auto expected = fromText(text, whole);
    std::vector<sample::Item> streamed = stale;
    auto got = api::wire::listFromText(text, "items", streamed);
    // The streamed message shows which side failed, taking the error from whichever result holds
    // one.
    ASSERT_EQ(bool(got), bool(expected)) << (got ? expected.error().message : got.error().message);
    if (!got) {
      EXPECT_EQ(got.error().message, expected.error().message);
      continue;
    }
    // The summary covers id, title, time, metadata, tags and link ids per item, which is enough to
    // show records in the same order with the same content.
    EXPECT_EQ(summary(streamed), summary(whole.items));
  }
}

// The document parser builds what the library's own parser builds, key order
// and repeated keys included, and fails with its messages.
TEST(WireParse, BuildsTheLibrarysDocumentAndMessages) {
  // Forty members whose keys cycle through k0..k24, so k0 to k14 each appear twice and later
  // values must overwrite earlier ones.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) wide += fmt::format(R"("k{}": {}, )", i % 25, i);
  wide += R"("last": [1, 2.5, -3, 18446744073709551615, true, false, null, "\u00e9\n"]})";
  const std::string cases[] = {
      R"({"b": 1, "a": {"d": [], "c": {}}, "b": 2})",
      wide,
      R"([{"x": 1}, [[]], "s", 0, -0.0, 1e300])",
      R"("just a string")",
      "  42  ",
      R"({"a": 1,})",
      R"({"a" 1})",
      R"([1, 2)",
      "\"\xff\xfe\"",
      "nul",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string message;
    api::wire::Json reference;
    std::string repaired;
    try {
      // prepareText can fill repaired; the reference parse reads whatever text it returns.
      reference = api::wire::Json::parse(*api::wire::prepareText(text, repaired));
    } catch (const api::wire::Json::parse_error& e) {
      message = e.what();
      // Drops the library's "[json.exception.parse_error.N] " head, leaving the message parse() is
      // expected to give.
      message.erase(0, message.find("] ") + 2);
    }
    auto parsed = api::wire::parse(text);
    if (!message.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().message, message);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->dump(), reference.dump());
  }
}

// The value's JSON text with each node's kind (a whole number read signed or
// unsigned, or as a double), which a dump alone does not show.
std::string shapeOf(const api::wire::Json& value) {
  // type() separates signed, unsigned and floating numbers, which dump() alone may print alike.
  std::string out = std::to_string(static_cast<int>(value.type())) + ":";
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) out += key + "=" + shapeOf(member) + ",";
  } else if (value.is_array()) {
    for (const auto& element : value) out += shapeOf(element) + ",";
  } else {
    // The replace handler keeps dump() from throwing on strings that are not valid UTF-8.
    out += value.dump(-1, ' ', false, api::wire::Json::error_handler_t::replace);
  }
  return out;
}

// Text a reply may hold, well-formed or not, reads as the library reads it:
// the same values of the same kinds, or the same message. Every prefix of a
// document stands for a body cut short.
TEST(WireParse, ReadsEveryCutAndHostileTextAsTheLibraryDoes) {
  // Holds every escape, a surrogate pair, the edges of int64 and uint64 and one past each, raw
  // multibyte UTF-8, a repeated "items" and a repeated "a".
  const std::string document =
      "{\"items\": [{\"id\": \"a\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000z\", "
      "\"n\": [0, -0, 7, -7, 18446744073709551615, 18446744073709551616, -9223372036854775808, "
      "-9223372036854775809, 1.5e3, 1E-2, 2.5E+10, -0.0, 0.1],\n\t\"ok\": true, \"no\": false, \"none\": null, "
      "\"\xc3\xa9\": \"\xc3\xbcn\xc3\xaf \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"}, [], {}], "
      "\"items\": [{\"id\": \"b\"}], \"x\": {\"a\": 1, \"a\": 2}}";
  std::vector<std::string> cases;
  // Lengths run from 0 through the full size, so the empty string and the whole document are both
  // cases.
  for (std::size_t length = 0; length <= document.size(); ++length) cases.push_back(document.substr(0, length));
  auto nested = [](std::size_t depth, char open, char close) {
    std::string text;
    // Objects nest through a "k" key at each level; arrays nest bare.
    for (std::size_t i = 0; i < depth; ++i) text += open == '{' ? "{\"k\":" : "[";
    text += "1";
    return text + std::string(depth, close);
  };
  const std::string hostile[] = {
      // Nesting up to the limit and past it.
      nested(256, '[', ']'), nested(257, '[', ']'), nested(256, '{', '}'), nested(257, '{', '}'),
      // Bytes that are not UTF-8, in strings and out of them: stray, overlong,
      // a surrogate, past U+10FFFF, cut short.
      "\"a\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"\xe2\x82", "[\xff]",
      "\xef\xbb\xbf{\"a\": 1}",
      // Escapes: lone halves of a surrogate pair, bad hex, unknown letters.
      R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\udbff")", R"("\u12G4")", R"("\x41")",
      R"("\u00")",
      // Control bytes are escaped or refused.
      "\"a\x01\"", std::string("\"a\0b\"", 5), std::string("[1]\0", 4), "\"tab\there\"",
      // Numbers the grammar refuses, and values past what a double holds.
      "01", "-", "1.", ".5", "1e", "1e+", "+1", "--1", "1e400", "-1e400", "1e-400", "0x10",
      std::string(400, '9'), "-" + std::string(30, '9') + ".5e-3",
      // Structure: commas, colons, literals, what follows the value.
      "[1,]", "[,1]", "{\"a\":1 \"b\":2}", "{1: 2}", "{\"a\"}", "tru", "nulls", "[true false]", "{} {}", "\f1",
      " \t\r\n[ 1 , { } ] \n",
  };
  cases.insert(cases.end(), std::begin(hostile), std::end(hostile));
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    std::string message;
    std::string repaired;
    api::wire::Json reference;
    // A refusal from prepareText, or text that is only whitespace after it, sets the expected
    // message directly instead of asking the library.
    if (auto prepared = api::wire::prepareText(text, repaired); !prepared) {
      message = prepared.error().message;
    } else if (prepared->find_first_not_of(" \t\r\n") == std::string_view::npos) {
      message = "unexpected end of JSON input";
    } else {
      try {
        reference = api::wire::Json::parse(*prepared);
      } catch (const api::wire::Json::exception& e) {
        message = e.what();
        message.erase(0, message.find("] ") + 2);
      }
    }
    auto parsed = api::wire::parse(text);
    if (!message.empty()) {
      // The streamed shape is built only when this assertion fails, which is exactly when parsed
      // holds a value.
      ASSERT_FALSE(parsed) << shapeOf(*parsed);
      EXPECT_EQ(parsed.error().message, message);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(shapeOf(*parsed), shapeOf(reference));
  }
}

// The members handed over one by one, put back under their key, give the
// document parse() builds: a key given twice keeps its first place and takes
// its last value, the key's last value counts, and a text read again the
// library's way (bytes that are not UTF-8) or refused reads as parse() does.
TEST(WireMemberReader, HandsOverTheMembersUnderTheKeyAsTheDocumentHoldsThem) {
  // start() resets members, so after "files" appears twice only the members handed over after the
  // last start remain.
  struct Collect final : api::wire::detail::MemberSink {
    api::wire::Json members;
    int starts = 0;
    void start() override {
      members = api::wire::Json::object();
      ++starts;
    }
    // Assigning over a key already present replaces its value, so the last value given counts.
    void member(std::string& key, api::wire::Json& value) override { members[key] = std::move(value); }
  };
  const std::string cases[] = {
      R"({"files": {"b": "1", "a": [1, {"files": {"x": 2}}], "c": {}}, "tasks": {"t": 1}})",
      R"({"files": {"a": "1", "b": 2, "a": "3"}})",
      R"({"files": {"a": 1}, "files": {"b": 2}})",
      R"({"files": {"a": 1}, "files": "none"})",
      R"({"files": [{"a": 1}], "other": {"files": {"a": 1}}})",
      R"({"files": {}})",
      "{\"files\": {\"a\": \"\xff\", \"b\xc3\": 1}, \"c\": \"\xe2\x82\"}",
      R"({"files": {"a": 1}, "oops")",
      R"({"files": {"a": )" + std::string(300, '[') + std::string(300, ']') + "}}",
      R"(["files", {"a": 1}])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto expected = api::wire::parse(text);
    Collect sink;
    // The returned document keeps "files" as an empty object; its members go to the sink instead.
    auto got = api::wire::detail::parseStreamingMembers(text, "files", sink);
    ASSERT_EQ(bool(got), bool(expected));
    if (!got) {
      EXPECT_EQ(got.error().message, expected.error().message);
      continue;
    }
    // Only an object under the top-level "files" is streamed, so a last value like "none", or
    // "files" inside an array, is compared as is.
    if (got->is_object() && got->contains("files") && (*got)["files"].is_object()) {
      EXPECT_TRUE((*got)["files"].empty());
      EXPECT_GT(sink.starts, 0);
      (*got)["files"] = sink.members;
    }
    EXPECT_EQ(shapeOf(*got), shapeOf(*expected));
  }
}

// Counts commas at the list's own depth, plus one, skipping strings. In ["a,b", "c\",d", "e\\",
// "f"], \" does not end a string and "e\\" does, which leaves 3 outside commas and a count of 4.
// An empty list still gives 1.
TEST(WireListHint, CountsTheTopLevelListsElementsStepsOverStrings) {
  struct Case {
    const char* text;
    std::size_t hint;
  };
  const Case cases[] = {
      {R"({"items": [1, 2, 3]})", 3},
      {R"({"items": [{"a": 1, "b": [1, 2]}, {"c": "x,y"}]})", 2},
      {R"({"items": ["a,b", "c\",d", "e\\", "f"]})", 4},
      {R"({"items": ["\\\",", ","]})", 2},
      {R"({"items": []})", 1},
      {R"({"items": ["unterminated, , ,)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(api::wire::detail::listLengthHint(c.text), c.hint);
  }
}

}  // namespace
