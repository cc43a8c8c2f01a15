// A walk over the pages of a listing the service pages itself.
#include "api/service_pages.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace service_pages_test {

// A walk over the service's pages, replies given as (records on the page,
// total, totalPages, the earlier page whose records it holds again, the bytes
// its records take): where it stops, and when it refuses to go on.
TEST(ServicePages, StopsAtTheEndOfAnHonestListingAndNamesThePageThatBreaksIt) {
  struct Reply {
    std::size_t items;
    std::int64_t total;
    std::int64_t totalPages;
    std::int64_t sameAs = 0;  // 0: records of its own
    std::size_t bytes = 0;
  };
  struct Case {
    const char* label;
    std::vector<Reply> replies;
    std::int64_t pagesRead;  // when the walk stops
    std::string error;       // empty: the walk ends well
  };
  const std::int64_t huge = 1000000000;
  const Case cases[] = {
      {"last page reported", {{10, 25, 3}, {10, 25, 3}, {5, 25, 3}}, 3, ""},
      {"a full last page", {{10, 10, 1}}, 1, ""},
      {"an empty page after the total", {{10, 10, huge}, {0, 10, huge}}, 2, ""},
      {"empty first page", {{0, 0, huge}}, 1, ""},
      {"one page of slack for records added meanwhile", {{10, 20, 3}, {10, 20, 3}, {10, 20, 3}}, 3, ""},
      {"full pages past the slack", {{10, 20, huge}, {10, 20, huge}, {10, 20, huge}}, 3, "past page 3"},
      {"later totals cannot widen the bound", {{10, 20, huge}, {10, huge, huge}, {10, huge, huge}}, 3, "past page 3"},
      {"no total: the page count stands in", {{10, 0, 2}, {10, 0, 2}}, 2, ""},
      {"a service serving fewer a page than asked", {{2, 5, 3}, {2, 5, 3}, {1, 5, 3}}, 3, ""},
      {"fewer a page, then pages past the total", {{2, 5, huge}, {2, 5, huge}, {2, 5, huge}, {2, 5, huge}}, 4,
       "past page 4"},
      {"an empty page before the total", {{10, 250, huge}, {0, 250, huge}}, 2,
       "the service's page 2 is empty after 10 of the 250 records it reported"},
      {"the last page reported before the total", {{10, 25, 2}, {10, 25, 2}}, 2,
       "the service's page 2 is the last after 20 of the 25 records it reported"},
      {"a page larger than asked", {{10, 1, huge}, {11, 1, huge}}, 2,
       "the service's page 2 holds 11 records, more than the 10 asked for"},
      {"a first page larger than asked", {{11, 11, 1}}, 1, "the service's page 1 holds 11 records"},
      {"the same page again", {{10, 30, 3}, {10, 30, 3, 1}}, 2, "the service's page 2 repeats page 1"},
      {"the same page forever without a total", {{10, 0, huge}, {10, 0, huge, 1}}, 2,
       "the service's page 2 repeats page 1"},
      {"an earlier page again", {{10, 30, 3}, {10, 30, 3}, {10, 30, 3, 1}}, 3, "the service's page 3 repeats page 1"},
      {"pages within the memory bound", {{10, 20, 2, 0, 500}, {10, 20, 2, 0, 500}}, 2, ""},
      {"pages past the memory bound", {{10, 30, 3, 0, 500}, {10, 30, 3, 0, 500}, {10, 30, 3, 0, 1}}, 3,
       "the service's page 3 takes the listing past 1000 bytes in memory"},
      {"a page past the memory bound by itself", {{10, 10, 1, 0, std::size_t(-1)}}, 1, "past 1000 bytes"},
      {"a negative total", {{10, -1, 3}}, 1, "the service's page 1 reports a negative total (-1)"},
      {"a negative page count", {{10, 10, -1}}, 1, "the service's page 1 reports a negative totalPages (-1)"},
      {"both negative", {{0, INT64_MIN, INT64_MIN}}, 1, "reports a negative total (-9223372036854775808)"},
      {"a negative total on a later page", {{10, 20, 2}, {10, -5, 2}}, 2,
       "the service's page 2 reports a negative total (-5)"},
  };
  for (const Case& c : cases) {
    api::ServicePages pages(10, 1000);
    std::int64_t page = 0;
    util::Result<bool> more = true;
    while (more && *more && page < std::int64_t(c.replies.size())) {
      const Reply& r = c.replies[std::size_t(page)];
      ++page;
      std::vector<std::string> ids;
      for (std::size_t i = 0; i < r.items; ++i) ids.push_back(fmt::format("p{}-{}", r.sameAs != 0 ? r.sameAs : page, i));
      std::vector<std::string_view> views(ids.begin(), ids.end());
      more = pages.next(page, views, r.total, r.totalPages, r.bytes);
    }
    EXPECT_EQ(page, c.pagesRead) << c.label;
    if (c.error.empty()) {
      ASSERT_TRUE(more) << c.label << ": " << more.error().message;
      EXPECT_FALSE(*more) << c.label << ": the walk must have ended";
    } else {
      ASSERT_FALSE(more) << c.label;
      EXPECT_NE(more.error().message.find(c.error), std::string::npos) << c.label << ": " << more.error().message;
    }
  }
  // Without a total, a page count past the hard cap still ends there.
  api::ServicePages capped(1);
  const std::string_view one[] = {"r"};
  auto past = capped.next(api::ServicePages::kMaxPages, one, 0, huge);
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().message.find("past page 10000"), std::string::npos) << past.error().message;
  // The largest total the service can send bounds the walk by the cap.
  api::ServicePages biggest(1);
  auto first = biggest.next(1, one, INT64_MAX, INT64_MAX);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
}

// A record met again, on a later page (one added ahead pushed it there) or
// twice on one page, is kept once, as first met, and counts once toward the
// total page 1 reported: a listing that holds every record ends well, and one
// where a record met twice stands in for one that slipped past falls short.
// A record without an ID proves nothing and is kept each time.
TEST(ServicePages, KeepsARecordMetAgainOnceAndCountsItOnceTowardTheTotal) {
  struct Reply {
    std::vector<std::string> ids;
    std::int64_t total;
    std::int64_t totalPages;
  };
  struct Case {
    const char* label;
    std::int64_t asked;
    std::vector<Reply> replies;
    std::vector<std::string> kept;  // every page's records left, in order
    std::string error;              // empty: the walk ends well
  };
  const Case cases[] = {
      {"a record pushed onto the next page", 3, {{{"r1", "r2"}, 4, 2}, {{"r2", "r3", "r4"}, 5, 2}},
       {"r1", "r2", "r3", "r4"}, ""},
      {"pushed over two pages", 2, {{{"r1", "r2"}, 4, 2}, {{"r2", "r3"}, 5, 3}, {{"r3", "r4"}, 6, 3}},
       {"r1", "r2", "r3", "r4"}, ""},
      {"twice on one page", 3, {{{"r1", "r1", "r2"}, 2, 1}}, {"r1", "r2"}, ""},
      {"a record met twice does not stand in for one that slipped past", 2,
       {{{"r1", "r2"}, 4, 2}, {{"r2", "r3"}, 4, 2}}, {"r1", "r2"},
       "the service's page 2 is the last after 3 of the 4 records it reported"},
      {"records without an ID", 3, {{{"", ""}, 2, 1}}, {"", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    api::ServicePages pages(c.asked);
    std::vector<std::string> kept;
    util::Result<bool> more = true;
    std::int64_t page = 0;
    while (more && *more && page < std::int64_t(c.replies.size())) {
      const Reply& r = c.replies[std::size_t(page)];
      ++page;
      std::vector<api::ResourceResponse> records(r.ids.size());
      for (std::size_t i = 0; i < r.ids.size(); ++i) records[i].id = r.ids[i];
      more = pages.more(page, records, r.total, r.totalPages);
      if (!more) break;
      for (const auto& record : records) kept.push_back(record.id);
    }
    EXPECT_EQ(page, std::int64_t(c.replies.size()));
    if (c.error.empty()) {
      ASSERT_TRUE(more) << more.error().message;
      EXPECT_FALSE(*more) << "the walk must have ended";
      EXPECT_EQ(kept, c.kept);
    } else {
      ASSERT_FALSE(more);
      EXPECT_NE(more.error().message.find(c.error), std::string::npos) << more.error().message;
      EXPECT_EQ(kept, c.kept);
    }
  }
}

// What the records of a page hold counts toward the bound, their metadata
// most of all.
TEST(ServicePages, CountsTheMemoryTheRecordsHold) {
  std::vector<api::ResourceResponse> page(2);
  page[0].id = "r1";
  page[1].id = "r2";
  api::ServicePages small(10, 64 * 1024);
  auto fits = small.more(1, page, 4, 2);
  ASSERT_TRUE(fits) << fits.error().message;
  auto parsed = api::JsonValue::parse(R"({"notes": ")" + std::string(40 * 1024, 'n') + R"(", "list": [1, 2, 3]})");
  ASSERT_TRUE(parsed);
  page[0].id = "r3";
  page[1].id = "r4";
  page[0].metadata = page[1].metadata = *parsed;
  EXPECT_GT(api::Footprint(page[0]), 40u * 1024);
  auto past = small.more(2, page, 4, 2);
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().message.find("the service's page 2 takes the listing past 65536 bytes"), std::string::npos)
      << past.error().message;
}

// A record counts as what it holds: room a container reserved and never
// filled is no part of it, and many empty values still count.
TEST(ServicePages, CountsWhatARecordHoldsNotWhatItsContainersReserved) {
  api::ResourceResponse plain;
  plain.id = "r1";
  plain.originalName = std::string(100, 'n');
  plain.tags = {"a", "b"};
  api::ResourceResponse roomy = plain;
  roomy.originalName.reserve(100000);
  roomy.tags.reserve(10000);
  roomy.entityLinks.reserve(10000);
  EXPECT_EQ(api::Footprint(roomy), api::Footprint(plain));
  EXPECT_GT(api::Footprint(plain), 100u);

  std::string empties = "[";
  for (int i = 0; i < 100000; ++i) empties += i == 0 ? "[]" : ",[]";
  auto parsed = api::JsonValue::parse(empties + "]");
  ASSERT_TRUE(parsed);
  api::ResourceResponse nested = plain;
  nested.metadata = *parsed;
  EXPECT_GT(api::Footprint(nested), api::Footprint(plain) + 100000u * 8);
}

}  // namespace
