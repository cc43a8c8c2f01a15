#include "tui/list_helpers.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace tui {

std::string truncateStr(std::string_view s, std::size_t n) { return text::Truncate(s, n); }

std::string safeText(std::string_view s) { return text::TerminalSafe(s); }

std::string lineText(std::string_view s) {
  // Most cells are plain printable ASCII, which is safe as it is.
  if (std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) return std::string(s);
  std::string out = safeText(s);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

namespace {

// Appends `s` lower-cased the way the filter compares. Most cells are plain
// ASCII, whose lower case needs no character table.
void appendFolded(std::string& out, std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  } else {
    out += text::ToLower(s);
  }
}

}  // namespace

std::string foldForFilter(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendFolded(out, s);
  return out;
}

FormattedRows::FormattedRows(std::vector<ListRow> rows) {
  startFolding(rows.size());
  for (const auto& row : rows) foldRow(row);
  finish(std::move(rows));
}

void FormattedRows::startFolding(std::size_t rows) {
  // A guess at the folded size (a row's cells run to some 80 bytes) spares
  // most of the buffer's regrowth without a pass to count them.
  folded.reserve(rows * 96);
  starts.reserve(rows + 1);
}

void FormattedRows::foldRow(const ListRow& row) {
  starts.push_back(static_cast<std::uint32_t>(folded.size()));
  for (const auto& cell : row) {
    appendFolded(folded, cell);
    folded += '\n';
  }
}

void FormattedRows::finish(std::vector<ListRow> rows) {
  starts.push_back(static_cast<std::uint32_t>(folded.size()));
  cells = std::make_shared<const std::vector<std::vector<std::string>>>(std::move(rows));
}

namespace {

// The first place at or after `from` where `needle` occurs in `text`. A
// filter's first character is often one that every row holds many times
// (a digit, a vowel), which makes a search that stops at each of them slow
// over 100,000 rows; this one tests sixteen places at a time for the first
// and the last character together.
std::size_t findFrom(std::string_view text, std::string_view needle, std::size_t from) {
#ifdef __SSE2__
  if (needle.size() >= 2) {
    const std::size_t span = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    const char* base = text.data();
    std::size_t i = from;
    for (; i + span + 16 <= text.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + span));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      for (; mask != 0; mask &= mask - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        if (std::memcmp(base + at + 1, needle.data() + 1, span - 1) == 0) return at;
      }
    }
    return text.find(needle, i);
  }
#endif
  return text.find(needle, from);
}

}  // namespace

RowFilter::RowFilter(std::shared_ptr<const FormattedRows> rows) : rows_(std::move(rows)) {}

std::shared_ptr<const std::vector<std::uint32_t>> RowFilter::match(std::string_view filter) {
  if (filter.empty()) return nullptr;
  while (!kept_.empty() && !filter.starts_with(kept_.back().filter)) kept_.pop_back();
  if (!kept_.empty() && kept_.back().filter == filter) return kept_.back().rows;

  auto out = std::make_shared<std::vector<std::uint32_t>>();
  const std::string_view text = rows_->folded;
  const auto& starts = rows_->starts;
  // No cell holds a line feed: such a filter matches nothing.
  if (filter.find('\n') == std::string_view::npos) {
    // A longer filter can only keep rows the shorter one kept. When that
    // shorter one kept many, one search through the whole buffer is still
    // the quicker way (a match names its row, and the search goes on after
    // that row); when it kept few, only those are looked at.
    if (kept_.empty() || kept_.back().rows->size() * 8 >= rows_->size()) {
      std::size_t pos = 0;
      std::size_t row = 0;
      while ((pos = findFrom(text, filter, pos)) != std::string_view::npos) {
        // Matches come in order, mostly in the next row or one soon after.
        while (starts[row + 1] <= pos) ++row;
        out->push_back(static_cast<std::uint32_t>(row));
        pos = starts[++row];
      }
    } else {
      const auto& before = *kept_.back().rows;
      out->reserve(before.size());
      for (std::uint32_t i : before)
        if (text.substr(starts[i], starts[i + 1] - starts[i]).find(filter) != std::string_view::npos)
          out->push_back(i);
    }
  }
  kept_.push_back({std::string(filter), out});
  return out;
}

}  // namespace tui
