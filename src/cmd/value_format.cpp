/*
 * Formats values for tables and detail views. Unset times fall back to the zero time's text, sizes
 * step down through binary units, and column padding counts code points through text::RuneCount
 * rather than bytes, so fixedWidthLine lines up columns that hold non-ASCII text.
 */
#include "cmd/value_format.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace cmd {

std::string formatDate(const api::Time& time) { return time ? time.Date() : "0001-01-01"; }

std::string formatDateTime(const api::Time& time) { return time ? time.DateTime() : "0001-01-01 00:00"; }

std::string formatDateTimeSeconds(const api::Time& time) {
  return time ? time.DateTimeSeconds() : "0001-01-01 00:00:00";
}

std::string_view formatFlag(bool value) { return value ? "true" : "false"; }

std::string humanFileSize(std::int64_t bytes) {
  constexpr std::int64_t KB = 1024;
  constexpr std::int64_t MB = KB * 1024;
  constexpr std::int64_t GB = MB * 1024;
  const double size = static_cast<double>(bytes);
  // Thresholds are checked largest first; for example 1536 bytes fails the GB and MB tests and
  // gives 1536/1024 = "1.5 KB".
  if (bytes >= GB) return fmt::format("{:.1f} GB", size / GB);
  if (bytes >= MB) return fmt::format("{:.1f} MB", size / MB);
  if (bytes >= KB) return fmt::format("{:.1f} KB", size / KB);
  return fmt::format("{} B", bytes);
}

std::string_view shortMimeType(std::string_view mimeType) {
  const auto slash = mimeType.find('/');
  return slash == std::string_view::npos ? mimeType : mimeType.substr(slash + 1);
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t count = text::RuneCount(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string fixedWidthLine(std::span<const std::size_t> widths, std::span<const std::string> values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += "  ";
    // A value beyond the width list is appended unpadded.
    line += i < widths.size() ? padRight(values[i], widths[i]) : values[i];
  }
  line += '\n';
  return line;
}

}  // namespace cmd
