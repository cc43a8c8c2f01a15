#include "sync/names.h"

#include <fmt/format.h>

#include "sync/metadata.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

// Most file systems allow 255 bytes per name; this leaves room for a
// "-NNN" number and ".md".
constexpr std::size_t kMaxStemBytes = 240;

bool isUnsafe(char32_t c) {
  static constexpr std::u32string_view kReplaced = U"/\\:*?\"<>|%!#$&'()+,;=@[]^`{}~";
  return kReplaced.find(c) != std::u32string_view::npos || c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
         text::IsBidiControl(c);
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v'; }

std::string_view trimDashes(std::string_view s, bool dotsToo) {
  auto strip = [&](char c) { return c == '-' || isAsciiSpace(c) || (dotsToo && c == '.'); };
  while (!s.empty() && strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '-' || isAsciiSpace(s.back()))) s.remove_suffix(1);
  return s;
}

// Names that some file systems reserve for devices, with any extension:
// "CON.md" or "aux.txt.md" cannot be made there.
bool isReservedDevice(std::string_view stem) {
  std::string base = text::ToLower(stem.substr(0, stem.find('.')));
  static constexpr std::string_view kReserved[] = {"con", "prn", "aux", "nul"};
  for (auto name : kReserved) {
    if (base == name) return true;
  }
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) && base[3] >= '1' && base[3] <= '9';
}

// The first `maxChars` characters, within kMaxStemBytes bytes, without
// dashes at the end.
std::string cut(std::string_view s, std::size_t maxChars) {
  std::size_t pos = 0, chars = 0;
  while (pos < s.size() && chars < maxChars) {
    std::size_t size = std::max<std::size_t>(text::DecodeRune(s.substr(pos)).size, 1);
    if (pos + size > kMaxStemBytes) break;
    pos += size;
    ++chars;
  }
  s = s.substr(0, pos);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string NormalizeFilename(std::string_view name, std::size_t maxLen) {
  if (text::TrimSpace(name).empty()) return "untitled";
  // Unsafe characters (and bytes that are not UTF-8) become dashes; runs of
  // ASCII white space and dashes then fold into one.
  std::string replaced;
  replaced.reserve(name.size());
  for (std::string_view rest = name; !rest.empty();) {
    text::Rune r = text::DecodeRune(rest);
    std::size_t size = std::max<std::size_t>(r.size, 1);
    bool dash = r.size == 0 || isUnsafe(r.value) || isAsciiSpace(rest.front()) || rest.front() == '-';
    if (dash) {
      if (replaced.empty() || replaced.back() != '-') replaced += '-';
    } else {
      replaced.append(rest.substr(0, size));
    }
    rest.remove_prefix(size);
  }
  // Leading dots go too: a name starting with "." is hidden, and the scan
  // never reads hidden files back.
  std::string stem = cut(trimDashes(replaced, true), maxLen);
  if (stem.empty()) return "untitled";
  if (isReservedDevice(stem)) stem.insert(std::min(stem.find('.'), stem.size()), 1, '_');
  return stem;
}

std::string GenerateNoteFilename(std::string_view taskTitle, std::string_view noteTitle,
                                 const std::set<std::string>* existing) {
  std::string base = cut(NormalizeFilename(taskTitle, 50) + "-" + NormalizeFilename(noteTitle, 50), 101);
  std::string name = base + ".md";
  for (int n = 2; existing != nullptr && existing->contains(name); ++n) name = fmt::format("{}-{}.md", base, n);
  return name;
}

std::string DeriveNoteTitle(std::string_view content) {
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = text::TrimSpace(content.substr(start, end - start));
    while (!line.empty() && line.front() == '#') line.remove_prefix(1);
    line = text::TrimSpace(line);
    if (!line.empty()) return std::string(line);
    start = end + 1;
  }
  return "note";
}

std::string NormalizeForLookup(std::string_view s) {
  std::string key = text::ToLower(text::TrimSpace(s));
  if (key.ends_with(".md")) key.resize(key.size() - 3);
  return key;
}

TakenNames::TakenNames() { add(kGuideFile); }

void TakenNames::add(std::string_view name) { folded_.insert(text::ToLower(name)); }

bool TakenNames::contains(std::string_view name) const { return folded_.contains(text::ToLower(name)); }

std::string TakenNames::claim(std::string_view stem) {
  std::string name = fmt::format("{}.md", stem);
  if (contains(name)) {
    // Numbering resumes where the last claim of this stem stopped, so many
    // tasks sharing a title cost one probe each, not one per earlier task.
    int& next = nextNumber_.try_emplace(text::ToLower(stem), 2).first->second;
    do {
      name = fmt::format("{}-{}.md", stem, next++);
    } while (contains(name));
  }
  add(name);
  return name;
}

}  // namespace qvsync
