// The page window and footer of get lists: which items a page holds, the
// line for a page past the end, and when the footer shows, for every odd
// flag value (zero, negative, huge).
#include "cmd/paging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace paging_test {

// The largest int64, used to check that page and limit arithmetic does not overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// PageFlags is read here as {limit, page, all}. A page of 0 or less counts as page 1, and a limit
// of 0 or less counts as 20. A page past the end gives first equal to length and count 0, and
// prints one line naming the noun, the page and the total. For example, 45 items at limit 20 on
// page 3 give first 40 and count 5.
TEST(PageWindow, PicksThePageTheFlagsAskFor) {
  struct Case {
    const char* label;
    std::size_t length;
    cmd::PageFlags flags;
    std::size_t first;
    std::size_t count;
    std::string printed;
  };
  const Case cases[] = {
      {"first page by default", 45, {20, 1, false}, 0, 20, ""},
      {"last, partial page", 45, {20, 3, false}, 40, 5, ""},
      {"page past the end", 45, {20, 4, false}, 45, 0, "No tasks on page 4 (total: 45).\n"},
      {"page 0 is page 1", 45, {20, 0, false}, 0, 20, ""},
      {"negative page is page 1", 45, {20, -2, false}, 0, 20, ""},
      {"negative limit is 20", 45, {-5, 2, false}, 20, 20, ""},
      {"limit 0 is 20", 5, {0, 1, false}, 0, 5, ""},
      {"--all ignores page and limit", 500, {2, 7, true}, 0, 500, ""},
      {"an empty list is never past the end", 0, {20, 9, false}, 0, 0, ""},
      {"exact fit", 40, {20, 2, false}, 20, 20, ""},
      {"one past an exact fit", 40, {20, 3, false}, 40, 0, "No tasks on page 3 (total: 40).\n"},
      {"huge page does not overflow", 45, {20, kMax, false}, 45, 0,
       "No tasks on page 9223372036854775807 (total: 45).\n"},
      {"huge limit holds everything", 45, {kMax, 1, false}, 0, 45, ""},
      {"huge limit and page", 45, {kMax, kMax, false}, 45, 0, "No tasks on page 9223372036854775807 (total: 45).\n"},
      {"page 2 of a huge limit", 45, {kMax, 2, false}, 45, 0, "No tasks on page 2 (total: 45).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream out;
    // The noun passed here is the word used in the past-the-end line.
    const cmd::PageWindow window = cmd::pageWindow(c.length, "tasks", c.flags, out);
    EXPECT_EQ(window.first, c.first);
    EXPECT_EQ(window.count, c.count);
    EXPECT_EQ(out.str(), c.printed);
  }
}

// With limit 3 and page 3 over seven items, the window starts at index 6 and holds one item. The
// returned range is copied into a vector so it can be compared.
TEST(PageWindow, SliceHoldsTheItemsOfThePageInOrder) {
  const std::vector<int> items = {1, 2, 3, 4, 5, 6, 7};
  std::ostringstream out;
  const auto page = cmd::paginateSlice(items, "items", {3, 3, false}, out);
  EXPECT_EQ(std::vector<int>(page.begin(), page.end()), std::vector<int>({7}));
  EXPECT_EQ(out.str(), "");
}

// Whether the footer shows is decided against the limit as given, so limit 0 prints it even for 5
// of 5. The page count uses the effective limit instead: -5 counts pages of 20, so 45 items make 3
// pages. Page 0 is reported as page 1. The footer starts with a blank line.
TEST(PaginationInfo, FooterShowsOnlyWhenTheTotalExceedsTheLimitAsGiven) {
  struct Case {
    const char* label;
    std::size_t shown;
    std::size_t total;
    cmd::PageFlags flags;
    std::string printed;
  };
  const Case cases[] = {
      {"first of three pages", 20, 45, {20, 1, false}, "\nShowing 20 of 45 tasks (page 1/3)\n"},
      {"last page", 5, 45, {20, 3, false}, "\nShowing 5 of 45 tasks (page 3/3)\n"},
      {"20 of 20: no footer", 20, 20, {20, 1, false}, ""},
      {"21: two pages", 20, 21, {20, 1, false}, "\nShowing 20 of 21 tasks (page 1/2)\n"},
      {"limit 0 shows the footer for any list", 5, 5, {0, 1, false}, "\nShowing 5 of 5 tasks (page 1/1)\n"},
      {"negative limit counts pages of 20", 20, 45, {-5, 0, false}, "\nShowing 20 of 45 tasks (page 1/3)\n"},
      {"--all: no footer", 500, 500, {2, 1, true}, ""},
      {"huge limit: no footer", 45, 45, {kMax, 1, false}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream out;
    cmd::printPaginationInfo(c.shown, c.total, "tasks", c.flags, out);
    EXPECT_EQ(out.str(), c.printed);
  }
}

}  // namespace
