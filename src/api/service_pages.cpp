#include "api/service_pages.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace api {
namespace {

using Json = nlohmann::ordered_json;

// Walked with a stack of its own: metadata is the service's, nested as
// deeply as it likes.
std::size_t footprintOf(const Json& root) {
  std::size_t bytes = 0;
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* node = pending.back();
    pending.pop_back();
    bytes += kBytesPerValue;
    if (node->is_string()) {
      bytes += node->get_ref<const std::string&>().size();
    } else if (node->is_object()) {
      for (const auto& [key, value] : node->get_ref<const Json::object_t&>()) {
        bytes += TextFootprint(key);
        pending.push_back(&value);
      }
    } else if (node->is_array()) {
      for (const Json& value : node->get_ref<const Json::array_t&>()) pending.push_back(&value);
    } else if (node->is_binary()) {
      bytes += node->get_binary().size();
    }
  }
  return bytes;
}

// Two unrelated 64-bit digests of the IDs in order, side by side: pages that
// differ never meet by chance.
std::string pageDigest(std::span<const std::string_view> ids) {
  std::uint64_t fnv = 14695981039346656037ull;
  std::uint64_t mixed = 0;
  for (std::string_view id : ids) {
    // Each ID's length first, so that no two lists of IDs run together alike.
    fnv = (fnv ^ id.size()) * 1099511628211ull;
    for (unsigned char c : id) fnv = (fnv ^ c) * 1099511628211ull;
    mixed = (mixed ^ std::hash<std::string_view>{}(id)) * 0x9e3779b97f4a7c15ull + id.size();
  }
  std::string digest(2 * sizeof(std::uint64_t), '\0');
  std::memcpy(digest.data(), &fnv, sizeof fnv);
  std::memcpy(digest.data() + sizeof fnv, &mixed, sizeof mixed);
  return digest;
}

}  // namespace

std::size_t Footprint(const ResourceResponse& record) {
  // The record, and its fields that hold no text: the size, the three times
  // and the two lists.
  std::size_t bytes = 7 * kBytesPerValue;
  for (const std::string* text : {&record.id, &record.ownerId, &record.fileKey, &record.originalName, &record.mimeType,
                                  &record.uploadMethod, &record.processingStatus, &record.path}) {
    bytes += TextFootprint(*text);
  }
  for (const std::string& tag : record.tags) bytes += TextFootprint(tag);
  for (const EntityLinkResponse& link : record.entityLinks) {
    bytes += kBytesPerValue + TextFootprint(link.entityType) + TextFootprint(link.entityId);
  }
  return bytes + footprintOf(record.metadata.raw());
}

util::Result<bool> ServicePages::next(std::int64_t page, std::span<const std::string_view> ids, std::int64_t total,
                                      std::int64_t totalPages, std::size_t bytes) {
  return advance(page, ids, unseen(ids), total, totalPages, bytes);
}

// A record without an ID is no proof of being one met before: it is kept.
std::vector<bool> ServicePages::unseen(std::span<const std::string_view> ids) const {
  std::vector<bool> fresh(ids.size(), true);
  std::unordered_set<std::string_view> onThisPage;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].empty()) fresh[i] = !met_.contains(ids[i]) && onThisPage.insert(ids[i]).second;
  }
  return fresh;
}

util::Result<bool> ServicePages::advance(std::int64_t page, std::span<const std::string_view> ids,
                                         const std::vector<bool>& fresh, std::int64_t total, std::int64_t totalPages,
                                         std::size_t bytes) {
  // No count is below zero: taken as it is, a negative page count would end
  // the walk at this page and a negative total would hide the records owed.
  for (const auto& [name, count] : {std::pair{"total", total}, std::pair{"totalPages", totalPages}}) {
    if (count < 0) return util::fail(fmt::format("the service's page {} reports a negative {} ({})", page, name, count));
  }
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
    // Written so that no total the service sends overflows it.
    if (total > 0) {
      const std::int64_t pages = (total - 1) / pageSize_;
      bound_ = pages >= kMaxPages - 2 ? kMaxPages : pages + 2;
    } else {
      bound_ = std::clamp<std::int64_t>(totalPages, 1, kMaxPages);
    }
    total_ = std::max<std::int64_t>(total, 0);
  }
  // A service that ignores the page asked for and serves one it served
  // before would otherwise be walked to the bound, each record counted many
  // times.
  if (items > 0) {
    auto [earlier, added] = read_.try_emplace(pageDigest(ids), page);
    if (!added) return util::fail(fmt::format("the service's page {} repeats page {}", page, earlier->second));
  }
  if (bytes > maxBytes_ - std::min(kept_, maxBytes_)) {
    return util::fail(fmt::format("the service's page {} takes the listing past {} bytes in memory, the most one "
                                  "listing may hold",
                                  page, maxBytes_));
  }
  kept_ += bytes;
  // The total counts each record once, and so does the walk: a record met
  // again (pushed onto this page by one added ahead of it) brings nothing
  // the listing owes, while one that a removal let slip past still leaves
  // the walk short of it.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!fresh[i]) continue;
    if (!ids[i].empty()) met_.emplace(ids[i]);
    ++seen_;
  }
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
