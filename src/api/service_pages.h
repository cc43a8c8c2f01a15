// A listing the service pages itself, walked page by page by every command
// and engine that reads one whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/result.h"

namespace api {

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

}  // namespace api
