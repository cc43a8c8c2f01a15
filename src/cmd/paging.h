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
