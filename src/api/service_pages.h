// A listing the service pages itself, walked page by page by every command
// and engine that reads one whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace api {

// A listing the service pages itself, walked from page 1: it ends at the
// last page the service reports, or at an empty page once the total page 1
// reported has arrived, and never goes past a bound taken from the first
// reply's total and page size (the size asked for, or the first page's when
// the service serves fewer) and a hard cap. A page that cannot be part of an
// honest walk (larger than asked for, the previous page again, empty or last
// before the reported total) is an error naming the page: what was read
// would be a listing with records missing or counted twice, and callers
// decide from it what to copy or upload.
class ServicePages {
 public:
  static constexpr std::int64_t kMaxPages = 10000;

  explicit ServicePages(std::int64_t pageSize) : asked_(pageSize > 0 ? pageSize : 1), pageSize_(asked_) {}

  // After page `page` arrived holding `records` (each with an `id`), with the
  // reply's `total` and `totalPages`: whether to ask for the next page, or
  // the error of a page that breaks the walk.
  template <typename Records>
  util::Result<bool> more(std::int64_t page, const Records& records, std::int64_t total, std::int64_t totalPages) {
    std::vector<std::string_view> ids;
    ids.reserve(records.size());
    for (const auto& record : records) ids.emplace_back(record.id);
    return next(page, ids, total, totalPages);
  }

  // The same with the page's record IDs as they are.
  util::Result<bool> next(std::int64_t page, std::span<const std::string_view> ids, std::int64_t total,
                          std::int64_t totalPages);

 private:
  std::int64_t asked_;
  std::int64_t pageSize_;
  std::int64_t bound_ = 0;  // set from the first page
  std::int64_t total_ = 0;
  std::int64_t seen_ = 0;   // records on the pages so far
  std::vector<std::string> previous_;
};

}  // namespace api
