// A walk over the pages of a listing the service pages itself.
#include "api/service_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace service_pages_test {

// A walk over the service's pages, replies given as (records on the page,
// total, totalPages): where it stops, and when it refuses to go on.
TEST(ServicePages, StopsAtAnEmptyPageTheLastPageOrTheBoundOfTheTotal) {
  struct Reply {
    std::size_t items;
    std::int64_t total;
    std::int64_t totalPages;
  };
  struct Case {
    const char* label;
    std::vector<Reply> replies;
    std::int64_t pagesRead;  // when the walk stops
    bool fails;
  };
  const std::int64_t huge = 1000000000;
  const Case cases[] = {
      {"last page reported", {{10, 25, 3}, {10, 25, 3}, {5, 25, 3}}, 3, false},
      {"a full last page", {{10, 10, 1}}, 1, false},
      {"empty page despite more reported", {{10, 250, huge}, {0, 250, huge}}, 2, false},
      {"empty first page", {{0, 0, huge}}, 1, false},
      {"one page of slack for records added meanwhile", {{10, 20, 3}, {10, 20, 3}, {10, 20, 3}}, 3, false},
      {"full pages past the slack", {{10, 20, huge}, {10, 20, huge}, {10, 20, huge}}, 3, true},
      {"later totals cannot widen the bound", {{10, 20, huge}, {10, huge, huge}, {10, huge, huge}}, 3, true},
      {"no total: the page count stands in", {{10, 0, 2}, {10, 0, 2}}, 2, false},
      {"a service serving fewer a page than asked", {{2, 5, 3}, {2, 5, 3}, {1, 5, 3}}, 3, false},
      {"fewer a page, then pages past the total", {{2, 5, huge}, {2, 5, huge}, {2, 5, huge}, {2, 5, huge}}, 4, true},
  };
  for (const Case& c : cases) {
    api::ServicePages pages(10);
    std::int64_t page = 0;
    util::Result<bool> more = true;
    while (more && *more && page < std::int64_t(c.replies.size())) {
      const Reply& r = c.replies[std::size_t(page)];
      ++page;
      more = pages.more(page, r.items, r.total, r.totalPages);
    }
    EXPECT_EQ(page, c.pagesRead) << c.label;
    EXPECT_EQ(!more, c.fails) << c.label;
    if (more) {
      EXPECT_FALSE(*more) << c.label << ": the walk must have ended";
    }
  }
  // Without a total, a page count past the hard cap still ends there.
  api::ServicePages capped(1);
  auto past = capped.more(api::ServicePages::kMaxPages, 1, 0, huge);
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().message.find("past page 10000"), std::string::npos) << past.error().message;
}

}  // namespace
