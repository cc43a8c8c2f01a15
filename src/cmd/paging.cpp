/*
 * Turns --limit, --page and --all into the slice of a list to print and the footer under it. A
 * non-positive limit falls back to 20, and a non-positive page falls back to 1. pageWindow returns
 * a {start, count} window, or writes a message and returns an empty window past the last page.
 */
#include "cmd/paging.h"

#include <algorithm>

#include <fmt/format.h>

namespace cmd {
namespace {

constexpr std::uint64_t kDefaultLimit = 20;

std::uint64_t effectiveLimit(const PageFlags& flags) {
  return flags.limit > 0 ? static_cast<std::uint64_t>(flags.limit) : kDefaultLimit;
}

std::uint64_t effectivePage(const PageFlags& flags) {
  return flags.page > 0 ? static_cast<std::uint64_t>(flags.page) : 1;
}

// Rounded up without the (n + limit - 1) that overflows for a huge limit.
std::uint64_t pageCount(std::uint64_t n, std::uint64_t limit) { return n / limit + (n % limit != 0 ? 1 : 0); }

}  // namespace

PageFlags pageFlags(cli::Command& command) {
  return PageFlags{command.getInt("limit"), command.getInt("page"), command.getBool("all")};
}

PageWindow pageWindow(std::size_t length, std::string_view kind, const PageFlags& flags, std::ostream& out) {
  // --all or an empty list returns the whole range with no message.
  if (flags.all || length == 0) return {0, length};
  const std::uint64_t limit = effectiveLimit(flags);
  const std::uint64_t page = effectivePage(flags);
  // Compared as page counts rather than item positions, so a huge --page or
  // --limit cannot overflow the start.
  const std::uint64_t before = page - 1;
  const std::uint64_t size = length;
  const std::uint64_t pages = pageCount(size, limit);
  // Example: 45 items with limit 20 make 3 pages. Page 4 gives before=3, so the code prints the
  // message and returns {45, 0}.
  if (before >= pages) {
    out << fmt::format("No {} on page {} (total: {}).\n", kind, page, length);
    return {length, 0};
  }
  const std::uint64_t start = before * limit;
  // Page 3 of that list starts at 40 and takes min(20, 5) = 5 items.
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(limit, size - start))};
}

void printPaginationInfo(std::size_t shown, std::size_t total, std::string_view kind, const PageFlags& flags,
                         std::ostream& out) {
  // A non-positive --limit skips the early return for any non-zero total. So 25 items with no
  // --limit still get the footer "page 1/2".
  if (flags.all || static_cast<std::int64_t>(total) <= flags.limit) return;
  const std::uint64_t limit = effectiveLimit(flags);
  const std::uint64_t pages = pageCount(total, limit);
  out << fmt::format("\nShowing {} of {} {} (page {}/{})\n", shown, total, kind, effectivePage(flags), pages);
}

}  // namespace cmd
