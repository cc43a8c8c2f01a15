/*
 * Keeps the text as one string per glyph, as NextGlyph cuts them, with pos_ an index from 0 to
 * their count, so moves and deletions step whole characters. Update maps key names to inserts,
 * moves and erases, and only while focused. View prints the prompt, the cells before the cursor,
 * the one under it in reverse video and those after, windowed to width_ columns by display width.
 */
#include "tui/textinput.h"

#include <algorithm>

#include "text/utf8.h"
#include "tui/cells.h"

namespace tui {

namespace {

// SGR 7 (reverse video) marks the cursor's cell; SGR 0 resets every attribute after it.
constexpr std::string_view kCursorOn = "\x1b[7m";
constexpr std::string_view kCursorOff = "\x1b[0m";

// Only space and tab separate words, so other white space counts as part of a word.
bool isSpace(const std::string& ch) { return ch == " " || ch == "\t"; }

}  // namespace

void TextInput::Reset() {
  chars_.clear();
  pos_ = 0;
}

std::string TextInput::Value() const {
  std::string out;
  for (const auto& ch : chars_) out += ch;
  return out;
}

void TextInput::SetValue(std::string_view value) {
  chars_.clear();
  while (!value.empty()) {
    // The limit counts cells, not bytes: with limit 3, abcd keeps abc.
    if (charLimit_ > 0 && static_cast<int>(chars_.size()) >= charLimit_) break;
    Glyph g = NextGlyph(value);
    chars_.emplace_back(value.substr(0, g.size));
    value.remove_prefix(g.size);
  }
  pos_ = static_cast<int>(chars_.size());
}

void TextInput::SetCursor(int pos) { pos_ = std::clamp(pos, 0, static_cast<int>(chars_.size())); }

void TextInput::insert(const std::string& ch) {
  // A mark or a joined emoji typed after its base (they may come in reads
  // of their own) belongs to the base's cell.
  if (pos_ > 0) {
    std::string& before = chars_[static_cast<std::size_t>(pos_ - 1)];
    std::string joined = before + ch;
    // Joins only when NextGlyph takes the whole concatenation as one glyph; two plain letters stay
    // apart.
    if (NextGlyph(joined).size == joined.size()) {
      before = std::move(joined);
      return;
    }
  }
  // A joined character adds no cell, so it is never stopped by the limit.
  if (charLimit_ > 0 && static_cast<int>(chars_.size()) >= charLimit_) return;
  chars_.insert(chars_.begin() + pos_, ch);
  ++pos_;
}

// Skips the spaces left of pos, then the word before them: in "ab  cd", 6 gives 4 and 4 gives 0.
int TextInput::wordStartBefore(int pos) const {
  while (pos > 0 && isSpace(chars_[static_cast<std::size_t>(pos - 1)])) --pos;
  while (pos > 0 && !isSpace(chars_[static_cast<std::size_t>(pos - 1)])) --pos;
  return pos;
}

int TextInput::wordEndAfter(int pos) const {
  int n = static_cast<int>(chars_.size());
  while (pos < n && isSpace(chars_[static_cast<std::size_t>(pos)])) ++pos;
  while (pos < n && !isSpace(chars_[static_cast<std::size_t>(pos)])) ++pos;
  return pos;
}

bool TextInput::BindsAlt(std::string_view key) {
  return key == "alt+left" || key == "alt+right" || key == "alt+b" || key == "alt+f" || key == "alt+backspace";
}

Cmd TextInput::Update(const Msg& msg) {
  if (!focused_) return {};
  const auto* key = msg.as<KeyMsg>();
  if (!key) return {};
  const std::string& k = key->key;
  // Removes cells from `from` up to, not including, `to`, and leaves the cursor at `from`.
  auto erase = [&](int from, int to) {
    chars_.erase(chars_.begin() + from, chars_.begin() + to);
    pos_ = from;
  };
  int n = static_cast<int>(chars_.size());
  if (IsPrintable(*key)) insert(k);
  else if (k == "backspace" || k == "ctrl+h") {
    if (pos_ > 0) erase(pos_ - 1, pos_);
  } else if (k == "delete" || k == "ctrl+d") {
    if (pos_ < n) erase(pos_, pos_ + 1);
  } else if (k == "left" || k == "ctrl+b") SetCursor(pos_ - 1);
  else if (k == "right" || k == "ctrl+f") SetCursor(pos_ + 1);
  else if (k == "home" || k == "ctrl+a") CursorStart();
  else if (k == "end" || k == "ctrl+e") CursorEnd();
  else if (k == "alt+left" || k == "alt+b" || k == "ctrl+left") SetCursor(wordStartBefore(pos_));
  else if (k == "alt+right" || k == "alt+f" || k == "ctrl+right") SetCursor(wordEndAfter(pos_));
  else if (k == "ctrl+w" || k == "alt+backspace") erase(wordStartBefore(pos_), pos_);
  else if (k == "ctrl+u") erase(0, pos_);
  else if (k == "ctrl+k") erase(pos_, n);
  return {};
}

std::string TextInput::View() const {
  std::string out = promptStyle_.Render(prompt_);
  // The characters on show: all of them, or a window that holds the cursor.
  int first = 0, last = static_cast<int>(chars_.size());
  if (width_ > 0) {
    auto widthOf = [&](int i) { return static_cast<int>(text::DisplayWidth(chars_[static_cast<std::size_t>(i)])); };
    int used = 1;  // the cursor's cell at the end
    // Grows the window left from the cursor while it fits: at width 5, with ten one-column
    // characters and the cursor at the end, first becomes 6, so four characters plus the cursor
    // cell show.
    first = pos_;
    while (first > 0 && used + widthOf(first - 1) <= width_) used += widthOf(--first);
    last = pos_;
    // Then fills the columns left over with cells right of the cursor; with the cursor at 0 and
    // width 5, cells 0 to 4 show.
    int shown = 0;
    for (int i = first; i < pos_; ++i) shown += widthOf(i);
    while (last < static_cast<int>(chars_.size()) && shown + widthOf(last) <= width_) shown += widthOf(last++);
  }
  std::string before, at, after;
  for (int i = first; i < last; ++i) {
    const auto& ch = chars_[static_cast<std::size_t>(i)];
    if (i < pos_) before += ch;
    else if (i == pos_) at = ch;
    else after += ch;
  }
  out += before;
  // At the end of the text no cell lies under the cursor, so a blank is shown in its place.
  if (focused_) out += std::string(kCursorOn) + (at.empty() ? " " : at) + std::string(kCursorOff);
  else out += at;
  out += after;
  return out;
}

}  // namespace tui
