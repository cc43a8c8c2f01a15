#include "api/service_pages.h"

#include <algorithm>

#include <fmt/format.h>

namespace api {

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

}  // namespace api
