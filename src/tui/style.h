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

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tui {

// A 24-bit colour, or a pair of them of which the one for the terminal's
// background (light or dark) is used. Built from "#RRGGBB" texts; a text that
// is not one gives no colour.
class Color {
 public:
  Color() = default;
  explicit Color(std::string_view hex) : Color(hex, hex) {}
  Color(std::string_view light, std::string_view dark);

  bool empty() const { return !set_; }
  // The colour for the current background, as 0xRRGGBB.
  std::uint32_t rgb() const;

 private:
  bool set_ = false;
  std::uint32_t light_ = 0;
  std::uint32_t dark_ = 0;
};

// How colours reach the terminal. Decided once, before the first frame.
enum class ColorProfile { TrueColor, ANSI256, ANSI16, NoColor };
void SetColorProfile(ColorProfile profile);
void SetDarkBackground(bool dark);
ColorProfile CurrentColorProfile();
bool DarkBackground();
// Sets both from the environment (COLORTERM, TERM, NO_COLOR, COLORFGBG).
void DetectTerminalColors();

struct Border {
  std::string top, bottom, left, right;
  std::string topLeft, topRight, bottomLeft, bottomRight;
};
Border RoundedBorder();  // ╭─╮ │ ╰─╯
Border NormalBorder();   // ┌─┐ │ └─┘

class Style {
 public:
  Style Foreground(Color c) const;
  Style Background(Color c) const;
  Style Bold(bool on) const;
  // Padding in columns and lines, in the order of CSS: (all), (vertical,
  // horizontal), (top, right, bottom, left).
  Style Padding(int all) const { return Padding(all, all, all, all); }
  Style Padding(int vertical, int horizontal) const { return Padding(vertical, horizontal, vertical, horizontal); }
  Style Padding(int top, int right, int bottom, int left) const;
  Style PaddingLeft(int n) const;
  Style PaddingRight(int n) const;
  // A border on the given sides (all four by default) and its colour.
  Style Border(const tui::Border& border, bool top = true, bool right = true, bool bottom = true,
               bool left = true) const;
  Style BorderForeground(Color c) const;
  // The block's width in columns, padding included and border excluded:
  // longer lines wrap at word boundaries (words longer than the line are cut),
  // shorter ones are padded. 0 or less: as wide as the widest line.
  Style Width(int width) const;
  // Takes the settings `parent` has and this style has not; padding is not
  // inherited.
  Style Inherit(const Style& parent) const;

  int GetWidth() const { return width_.value_or(0); }
  int HorizontalPadding() const { return padLeft_ + padRight_; }

  std::string Render(std::string_view text) const;

 private:
  std::string sgr() const;  // the opening escape sequence, "" without colour or bold

  std::optional<Color> fg_, bg_;
  std::optional<bool> bold_;
  int padTop_ = 0, padRight_ = 0, padBottom_ = 0, padLeft_ = 0;
  std::optional<tui::Border> border_;
  bool borderTop_ = false, borderRight_ = false, borderBottom_ = false, borderLeft_ = false;
  std::optional<Color> borderFg_;
  std::optional<int> width_;
};

// Columns of the widest line of `text`, escape sequences excluded.
int Width(std::string_view text);
// Lines of `text` (1 for the empty text).
int Height(std::string_view text);

// Blocks side by side, aligned at their top lines; each block is padded to
// its own width, and shorter blocks with empty lines.
std::string JoinHorizontal(const std::vector<std::string>& blocks);
// Blocks one below the other, each line padded to the widest.
std::string JoinVertical(const std::vector<std::string>& blocks);

// The line cut to at most `width` columns, escape sequences kept; a character
// that would cross the limit is left out. An SGR reset closes a cut line that
// had escape sequences.
std::string CutLine(std::string_view line, int width);

}  // namespace tui
