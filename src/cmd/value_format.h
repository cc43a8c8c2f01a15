// The value forms that tables and detail views share: dates and times in the
// offset the service's timestamp carries, flags, file sizes and types, and
// left-aligned columns of a fixed width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/time.h"

namespace cmd {

// "2025-03-07", "2025-03-07 14:05" and "2025-03-07 14:05:09" in the offset
// the time carries. An unset time prints as the zero time (0001-01-01 ...),
// so a line or cell keeps its shape.
std::string formatDate(const api::Time& time);
std::string formatDateTime(const api::Time& time);
std::string formatDateTimeSeconds(const api::Time& time);

// "true" or "false".
std::string_view formatFlag(bool value);

// "512 B", "1.5 KB", "2.0 MB", "1.0 GB": units of 1024, one decimal.
std::string humanFileSize(std::int64_t bytes);

// The part of a MIME type after its first "/" ("application/pdf" gives
// "pdf"); a type without "/" unchanged.
std::string_view shortMimeType(std::string_view mimeType);

// The text followed by spaces up to `width` characters (code points; a byte
// that is not valid UTF-8 counts as one). A longer text is kept whole, never
// cut, and pushes what follows to the right.
std::string padRight(std::string_view text, std::size_t width);

// One line of a fixed-width table: each value but the last padded to its
// width (padRight), two spaces between columns, the last value as it is,
// then a line feed. `values` holds one more item than `widths`.
std::string fixedWidthLine(std::span<const std::size_t> widths, std::span<const std::string> values);

}  // namespace cmd
