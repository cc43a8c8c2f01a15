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
  if (flags.all || length == 0) return {0, length};
  const std::uint64_t limit = effectiveLimit(flags);
  const std::uint64_t page = effectivePage(flags);
  // Compared as page counts rather than item positions, so a huge --page or
  // --limit cannot overflow the start.
  const std::uint64_t before = page - 1;
  const std::uint64_t size = length;
  const std::uint64_t pages = pageCount(size, limit);
  if (before >= pages) {
    out << fmt::format("No {} on page {} (total: {}).\n", kind, page, length);
    return {length, 0};
  }
  const std::uint64_t start = before * limit;
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(std::min(limit, size - start))};
}

void printPaginationInfo(std::size_t shown, std::size_t total, std::string_view kind, const PageFlags& flags,
                         std::ostream& out) {
  if (flags.all || static_cast<std::int64_t>(total) <= flags.limit) return;
  const std::uint64_t limit = effectiveLimit(flags);
  const std::uint64_t pages = pageCount(total, limit);
  out << fmt::format("\nShowing {} of {} {} (page {}/{})\n", shown, total, kind, effectivePage(flags), pages);
}

}  // namespace cmd

namespace cmd {

util::Result<bool> ServicePages::more(std::int64_t page, std::size_t items, std::int64_t total,
                                      std::int64_t totalPages) {
  if (bound_ == 0) {
    // A service may serve fewer records a page than asked for: the first
    // page shows how many it does.
    if (items > 0 && static_cast<std::int64_t>(items) < pageSize_) pageSize_ = static_cast<std::int64_t>(items);
    // The pages the total needs, and one more for records added while the
    // walk goes on; without a total the reported page count stands in.
    std::int64_t needed = total > 0 ? (total - 1) / pageSize_ + 2 : totalPages;
    bound_ = std::clamp<std::int64_t>(needed, 1, kMaxPages);
    total_ = total;
  }
  if (items == 0 || page >= totalPages) return false;
  if (page >= bound_) {
    if (total_ > 0) {
      return util::fail(fmt::format("the service reports pages past page {}, more than {} records in pages of {} need",
                                    page, total_, pageSize_));
    }
    return util::fail(fmt::format("the service reports pages past page {}, more than a listing is read", page));
  }
  return true;
}

}  // namespace cmd
