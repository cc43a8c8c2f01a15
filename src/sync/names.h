// File names of the sync folder: derived from titles once, when a task or a
// note first gets a file, and safe on any file system: no path separators,
// no control characters, no hidden names, at most 240 bytes before ".md".
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qvsync {

// The stem (without ".md") for a title: characters unsafe in file names and
// control characters become "-", runs of white space and dashes one "-",
// dashes and dots are trimmed from the front and dashes from the end; cut to
// `maxLen` characters and 240 bytes. "untitled" when nothing is left.
std::string NormalizeFilename(std::string_view name, std::size_t maxLen);

// "<task>-<note>.md", numbered "-2", "-3", ... past the names in `existing`
// (compared exactly, as the set holds them).
std::string GenerateNoteFilename(std::string_view taskTitle, std::string_view noteTitle,
                                 const std::set<std::string>* existing);

// The first non-blank line of a note without its heading marks; "note" when
// there is none.
std::string DeriveNoteTitle(std::string_view content);

// The key under which titles and file names are matched: trimmed, lower
// case, one ".md" ending dropped.
std::string NormalizeForLookup(std::string_view s);

// The names a new file may not take: every entry of the folder and the names
// given out in this pass, compared without regard to case (file systems on
// the user's machine often ignore it), plus the guide file's name.
class TakenNames {
 public:
  TakenNames();
  void add(std::string_view name);
  bool contains(std::string_view name) const;
  // `stem` + ".md", or the first of `stem`-2.md, -3.md, ... that is free;
  // the name is taken before it is returned.
  std::string claim(std::string_view stem);

 private:
  std::unordered_set<std::string> folded_;
  // Folded stem -> the first number not yet tried for it.
  std::unordered_map<std::string, int> nextNumber_;
};

}  // namespace qvsync
