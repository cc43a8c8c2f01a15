// Client-side paging of get lists: the service sends a whole collection and
// the command shows one page of it, chosen by --limit, --page and --all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "util/result.h"

namespace cmd {

// The paging flags as the user gave them (a limit or page of 0 or less is
// kept; the window replaces it).
struct PageFlags {
  std::int64_t limit = 20;
  std::int64_t page = 1;
  bool all = false;
};

// The values of --limit, --page and --all on `command` (the get group's).
PageFlags pageFlags(cli::Command& command);

// The positions of one page within a list of `length` items.
struct PageWindow {
  std::size_t first = 0;
  std::size_t count = 0;
};

// The window of the page the flags ask for: everything with --all or for an
// empty list. A page past the end prints "No <kind> on page N (total: T)."
// and gives an empty window.
PageWindow pageWindow(std::size_t length, std::string_view kind, const PageFlags& flags, std::ostream& out);

template <typename T>
std::span<const T> paginateSlice(const std::vector<T>& items, std::string_view kind, const PageFlags& flags,
                                 std::ostream& out) {
  const PageWindow window = pageWindow(items.size(), kind, flags, out);
  return std::span<const T>(items).subspan(window.first, window.count);
}

// The footer under a page, "Showing 20 of 45 tasks (page 1/3)" after a blank
// line, when the total exceeds --limit as given and --all is not set.
void printPaginationInfo(std::size_t shown, std::size_t total, std::string_view kind, const PageFlags& flags,
                         std::ostream& out);

}  // namespace cmd

namespace cmd {

// A listing the service pages itself, walked from page 1: it ends at the
// first empty page or at the last page the service reports, and never goes
// past a bound taken from the first reply's total and page size (the size
// asked for, or the first page's when the service serves fewer) and a hard
// cap, so a service reporting pages without end cannot keep a command going
// or growing.
class ServicePages {
 public:
  static constexpr std::int64_t kMaxPages = 10000;

  explicit ServicePages(std::int64_t pageSize) : pageSize_(pageSize > 0 ? pageSize : 1) {}

  // After page `page` arrived holding `items` records, with the reply's
  // `total` and `totalPages`: whether to ask for the next page, or the error
  // of a service that keeps reporting pages past the bound.
  util::Result<bool> more(std::int64_t page, std::size_t items, std::int64_t total, std::int64_t totalPages);

 private:
  std::int64_t pageSize_;
  std::int64_t bound_ = 0;  // set from the first page
  std::int64_t total_ = 0;
};

}  // namespace cmd
