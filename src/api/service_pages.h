// A listing the service pages itself, walked page by page by every command
// and engine that reads one whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/resource.h"
#include "util/result.h"

namespace api {

// What a walk keeps is counted as what it holds, not as any library's layout
// of it: the bytes of every text, and this much for each value that holds
// them (a record, a field, a list entry, a key, a JSON value), so that a
// million empty values count as the memory they take all the same.
inline constexpr std::size_t kBytesPerValue = 32;

// A text kept by a walk: its bytes and the value that holds them.
inline std::size_t TextFootprint(std::string_view text) { return kBytesPerValue + text.size(); }

// What a record keeps once decoded: the bytes of every text it holds (its
// fields, tags, links and each key and text of its metadata) and a fixed
// share for each value that holds them, whatever layout a library gives
// them. Close enough to bound a walk by.
std::size_t Footprint(const ResourceResponse& record);

// A listing the service pages itself, walked from page 1: it ends at the
// last page the service reports, or at an empty page once the total page 1
// reported has arrived, and never goes past a bound taken from the first
// reply's total and page size (the size asked for, or the first page's when
// the service serves fewer) and a hard cap. A page that cannot be part of an
// honest walk (larger than asked for, any page read before again, empty or
// last before the reported total, reporting a count below zero) is an error
// naming the page: what was read would be a listing with records missing or
// counted twice, and callers decide from it what to copy or upload. A record
// met again (the listing moved while it was walked: a record added ahead
// pushes those already read onto the next page) is kept once, as first met,
// and counts once toward the total, which counts each record once: no
// command acts twice on one record, and a listing that skipped one still
// falls short. Whoever reads a listing whole keeps it in memory, so the
// records of one walk may take at most `maxBytes` (their Footprint): past
// that the walk is an error naming the bound, not a process that grows until
// the machine runs out.
class ServicePages {
 public:
  static constexpr std::int64_t kMaxPages = 10000;
  // With a reply and its decoded page on top, a walk stays well under 2 GB.
  static constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 20;

  explicit ServicePages(std::int64_t pageSize, std::size_t maxBytes = kMaxKeptBytes)
      : asked_(pageSize > 0 ? pageSize : 1), pageSize_(asked_), maxBytes_(maxBytes) {}

  // After page `page` arrived holding `records` (each with an `id`), with the
  // reply's `total` and `totalPages`: whether to ask for the next page, or
  // the error of a page that breaks the walk. The records met before, on an
  // earlier page or earlier on this one, leave `records` (the others keep
  // their order), without a word: nothing is lost.
  template <typename Records>
  util::Result<bool> more(std::int64_t page, Records& records, std::int64_t total, std::int64_t totalPages) {
    std::vector<std::string_view> ids;
    ids.reserve(records.size());
    for (const auto& record : records) ids.emplace_back(record.id);
    const std::vector<bool> fresh = unseen(ids);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (fresh[i]) bytes += Footprint(records[i]);
    }
    auto more = advance(page, ids, fresh, total, totalPages, bytes);
    if (!more) return more;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!fresh[i]) continue;
      if (kept != i) records[kept] = std::move(records[i]);
      ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
    return more;
  }

  // The same with the page's record IDs as they are, and what its records
  // take in memory; a caller that keeps the records decides itself which of
  // a record met twice it keeps.
  util::Result<bool> next(std::int64_t page, std::span<const std::string_view> ids, std::int64_t total,
                          std::int64_t totalPages, std::size_t bytes = 0);

 private:
  // For each ID of a page, whether no earlier page held it, nor an earlier
  // place on this one.
  std::vector<bool> unseen(std::span<const std::string_view> ids) const;
  // The walk's step for a page whose `fresh` IDs are new and whose new
  // records take `bytes`.
  util::Result<bool> advance(std::int64_t page, std::span<const std::string_view> ids, const std::vector<bool>& fresh,
                             std::int64_t total, std::int64_t totalPages, std::size_t bytes);

  std::int64_t asked_;
  std::int64_t pageSize_;
  std::size_t maxBytes_;
  std::size_t kept_ = 0;
  std::int64_t bound_ = 0;  // set from the first page
  std::int64_t total_ = 0;
  std::int64_t seen_ = 0;   // records on the pages so far, each once
  // Every non-empty page read, by a digest of its IDs in order, with its
  // number: a few bytes a page where the IDs themselves would be a copy of
  // the listing's keys.
  std::unordered_map<std::string, std::int64_t> read_;
  // Every record ID met so far, to keep each record once: a small share of
  // what the records themselves take. Looked up by the page's own views.
  struct IDHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  std::unordered_set<std::string, IDHash, std::equal_to<>> met_;
};

}  // namespace api
