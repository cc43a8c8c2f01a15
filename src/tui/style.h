// Styled text for the terminal: colours, bold, padding, borders and width,
// rendered into strings with escape sequences. A style is a value built by
// chaining setters, each of which returns a changed copy:
//
//   auto box = tui::Style().Border(tui::RoundedBorder()).PaddingLeft(1).Width(40);
//   std::string text = box.Render("hello");
//
// Render never fails; widths are measured in terminal columns, escape
// sequences taking none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tui {

// A 24-bit colour, or a pair of them of which the one for the terminal's
// background (light or dark) is used. Built from "#RRGGBB" texts; a text that
// is not one gives no colour.
class Color {
 public:
  Color() = default;
  constexpr explicit Color(std::string_view hex) : Color(hex, hex) {}
  constexpr Color(std::string_view light, std::string_view dark) {
    auto l = parseHex(light), d = parseHex(dark);
    if (!l || !d) return;
    set_ = true;
    light_ = *l;
    dark_ = *d;
  }

  bool empty() const { return !set_; }
  // The colour for the current background, as 0xRRGGBB.
  std::uint32_t rgb() const;

 private:
  static constexpr std::optional<std::uint32_t> parseHex(std::string_view hex) {
    if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : hex.substr(1)) {
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  }

  bool set_ = false;
  std::uint32_t light_ = 0;
  std::uint32_t dark_ = 0;
};

// How colours reach the terminal. Decided once, before the first frame.
enum class ColorProfile { TrueColor, ANSI256, ANSI16, NoColor };
void SetColorProfile(ColorProfile profile);
void SetDarkBackground(bool dark);
// Sets both from the environment (COLORTERM, TERM, NO_COLOR, COLORFGBG).
void DetectTerminalColors();

// Plain values throughout, so that a style can be built before the program
// runs (see styles.h).
struct Border {
  std::string_view top, bottom, left, right;
  std::string_view topLeft, topRight, bottomLeft, bottomRight;
};
constexpr Border RoundedBorder() { return {"─", "─", "│", "│", "╭", "╮", "╰", "╯"}; }
constexpr Border NormalBorder() { return {"─", "─", "│", "│", "┌", "┐", "└", "┘"}; }

class Style {
 public:
  constexpr Style Foreground(Color c) const { return with(&Style::fg_, c); }
  constexpr Style Background(Color c) const { return with(&Style::bg_, c); }
  constexpr Style Bold(bool on) const { return with(&Style::bold_, on); }
  // Padding in columns and lines, in the order of CSS: (all), (vertical,
  // horizontal), (top, right, bottom, left).
  constexpr Style Padding(int all) const { return Padding(all, all, all, all); }
  constexpr Style Padding(int vertical, int horizontal) const {
    return Padding(vertical, horizontal, vertical, horizontal);
  }
  constexpr Style Padding(int top, int right, int bottom, int left) const {
    return with(&Style::padTop_, std::max(0, top))
        .with(&Style::padRight_, std::max(0, right))
        .with(&Style::padBottom_, std::max(0, bottom))
        .with(&Style::padLeft_, std::max(0, left));
  }
  constexpr Style PaddingLeft(int n) const { return with(&Style::padLeft_, std::max(0, n)); }
  // A border on the given sides (all four by default) and its colour.
  constexpr Style Border(const tui::Border& border, bool top = true, bool right = true, bool bottom = true,
                         bool left = true) const {
    return with(&Style::border_, border)
        .with(&Style::borderTop_, top)
        .with(&Style::borderRight_, right)
        .with(&Style::borderBottom_, bottom)
        .with(&Style::borderLeft_, left);
  }
  constexpr Style BorderForeground(Color c) const { return with(&Style::borderFg_, c); }
  // The block's width in columns, padding included and border excluded:
  // longer lines wrap at word boundaries (words longer than the line are cut),
  // shorter ones are padded. 0 or less: as wide as the widest line.
  constexpr Style Width(int width) const { return with(&Style::width_, width); }
  // Takes the settings `parent` has and this style has not; padding is not
  // inherited.
  constexpr Style Inherit(const Style& parent) const;

  std::string Render(std::string_view text) const;

 private:
  std::string sgr() const;  // the opening escape sequence, "" without colour or bold

  // A copy with one setting changed: every setter above is one or more.
  template <class Member, class Value>
  constexpr Style with(Member Style::*member, Value value) const {
    Style s = *this;
    s.*member = std::move(value);
    return s;
  }

  std::optional<Color> fg_, bg_;
  std::optional<bool> bold_;
  int padTop_ = 0, padRight_ = 0, padBottom_ = 0, padLeft_ = 0;
  std::optional<tui::Border> border_;
  bool borderTop_ = false, borderRight_ = false, borderBottom_ = false, borderLeft_ = false;
  std::optional<Color> borderFg_;
  std::optional<int> width_;
};

constexpr Style Style::Inherit(const Style& parent) const {
  Style s = *this;
  if (!s.fg_) s.fg_ = parent.fg_;
  if (!s.bg_) s.bg_ = parent.bg_;
  if (!s.bold_) s.bold_ = parent.bold_;
  if (!s.border_ && parent.border_) {
    s.border_ = parent.border_;
    s.borderTop_ = parent.borderTop_;
    s.borderRight_ = parent.borderRight_;
    s.borderBottom_ = parent.borderBottom_;
    s.borderLeft_ = parent.borderLeft_;
  }
  if (!s.borderFg_) s.borderFg_ = parent.borderFg_;
  if (!s.width_) s.width_ = parent.width_;
  return s;
}

// Columns of the widest line of `text`, escape sequences excluded.
int Width(std::string_view text);
// Lines of `text` (1 for the empty text).
int Height(std::string_view text);

// Blocks side by side, aligned at their top lines; each block is padded to
// its own width, and shorter blocks with empty lines.
std::string JoinHorizontal(const std::vector<std::string>& blocks);

// The line cut to at most `width` columns, escape sequences kept; a character
// that would cross the limit is left out. An SGR reset closes a cut line that
// had escape sequences.
std::string CutLine(std::string_view line, int width);

}  // namespace tui
