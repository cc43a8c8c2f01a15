#include "api/service_pages.h"

#include <algorithm>

#include <fmt/format.h>

namespace api {

util::Result<bool> ServicePages::next(std::int64_t page, std::span<const std::string_view> ids, std::int64_t total,
                                      std::int64_t totalPages) {
  const auto items = static_cast<std::int64_t>(ids.size());
  if (items > asked_) {
    return util::fail(fmt::format("the service's page {} holds {} records, more than the {} asked for", page, items,
                                  asked_));
  }
  if (bound_ == 0) {
    // A service may serve fewer records a page than asked for: the first
    // page shows how many it does.
    if (items > 0 && items < pageSize_) pageSize_ = items;
    // The pages the total needs, and one more for records added while the
    // walk goes on; without a total the reported page count stands in.
    std::int64_t needed = total > 0 ? (total - 1) / pageSize_ + 2 : totalPages;
    bound_ = std::clamp<std::int64_t>(needed, 1, kMaxPages);
    total_ = std::max<std::int64_t>(total, 0);
  }
  // A service that ignores the page asked for and serves the same one again
  // would otherwise be walked to the bound, each record counted many times.
  if (items > 0 && std::ranges::equal(ids, previous_)) {
    return util::fail(fmt::format("the service's page {} repeats page {}", page, page - 1));
  }
  previous_.assign(ids.begin(), ids.end());
  seen_ += items;
  if (items == 0 || page >= totalPages) {
    // Records the first page counted but no page held: whoever reads the
    // list would take them as absent.
    if (seen_ < total_) {
      return util::fail(fmt::format("the service's page {} is {} after {} of the {} records it reported", page,
                                    items == 0 ? "empty" : "the last", seen_, total_));
    }
    return false;
  }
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
