/*
 * Turns styles into SGR escape sequences and lays out styled blocks of text. A process-wide colour
 * profile and a dark/light flag, set through DetectTerminalColors or the setters, decide how each
 * Color is written: as 24-bit colour, as the nearest 256-colour index, as the nearest of the 16
 * colours, or not at all. Style::Render expands tabs and wraps the text, wraps each line in the
 * style's SGR (opening it again after inner resets), pads lines to one width and draws the border.
 * The width helpers skip escape sequences and count glyph columns, so styled and plain text
 * measure alike.
 */
#include "tui/style.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fmt/format.h>

#include "tui/cells.h"

namespace tui {

namespace {

// Relaxed atomics: each value is read on its own, so a read only needs to be whole, not ordered
// with other memory.
std::atomic<ColorProfile> gProfile{ColorProfile::TrueColor};
std::atomic<bool> gDark{true};

// The xterm 256-colour index nearest to a 24-bit colour: the 6x6x6 cube or
// the grey ramp, whichever is closer.
int toAnsi256(std::uint32_t rgb) {
  int r = static_cast<int>((rgb >> 16) & 0xff), g = static_cast<int>((rgb >> 8) & 0xff),
      b = static_cast<int>(rgb & 0xff);
  static constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
  // Cube levels sit at 0, 95, then every 40 up to 255, and the thresholds fall at the midpoints:
  // below 48 is level 0, below 115 is 95, else (v-35)/40, so 200 gives index 4 (215).
  auto cubeIndex = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  int ri = cubeIndex(r), gi = cubeIndex(g), bi = cubeIndex(b);
  auto dist = [&](int cr, int cg, int cb) { return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b); };
  int cubeDist = dist(levels[ri], levels[gi], levels[bi]);
  int avg = (r + g + b) / 3;
  // Greys run 8, 18, ..., 238 as indices 0-23; an average of 128 gives (128-3)/10 = 12, grey 128.
  int greyIndex = avg > 238 ? 23 : std::max(0, (avg - 3) / 10);
  int grey = 8 + 10 * greyIndex;
  // For 0x808080 the nearest cube colour is (135,135,135) at distance 147, while grey 128 is
  // exact, so 232 + 12 = 244 is returned.
  if (dist(grey, grey, grey) < cubeDist) return 232 + greyIndex;
  return 16 + 36 * ri + 6 * gi + bi;
}

// The nearest of the 16 standard colours, as an SGR offset (0-7, or 60-67 for
// the bright ones).
int toAnsi16(std::uint32_t rgb) {
  static constexpr std::array<std::uint32_t, 16> palette{
      0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
      0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      long delta = static_cast<long>((rgb >> shift) & 0xff) - static_cast<long>((palette[i] >> shift) & 0xff);
      d += delta * delta;
    }
    // A strict less-than keeps the first of two equally near entries.
    if (bestDist < 0 || d < bestDist) bestDist = d, best = i;
  }
  // Index 9 (bright red) becomes 61, so a foreground adds 30 and yields SGR 91.
  return best < 8 ? best : 60 + best - 8;
}

void appendColor(std::string& codes, const Color& color, bool background) {
  // An empty colour writes nothing, and neither does the NoColor profile, so no stray ';' is
  // added.
  if (color.empty() || gProfile.load(std::memory_order_relaxed) == ColorProfile::NoColor) return;
  std::uint32_t rgb = color.rgb();
  // Codes are joined with ';' so bold and both colours share one sequence, e.g. "1;38;2;255;0;0".
  if (!codes.empty()) codes += ';';
  switch (gProfile.load(std::memory_order_relaxed)) {
    case ColorProfile::TrueColor:
      codes += fmt::format("{};2;{};{};{}", background ? 48 : 38, (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
      break;
    case ColorProfile::ANSI256:
      codes += fmt::format("{};5;{}", background ? 48 : 38, toAnsi256(rgb));
      break;
    case ColorProfile::ANSI16:
      codes += fmt::format("{}", (background ? 40 : 30) + toAnsi16(rgb));
      break;
    case ColorProfile::NoColor:
      break;
  }
}

std::string wrapSgr(const std::string& codes) { return codes.empty() ? std::string() : "\x1b[" + codes + "m"; }

constexpr std::string_view kReset = "\x1b[0m";

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    auto nl = text.find('\n');
    // Text with no newline yields one line, and a trailing newline yields a final empty line:
    // "a\n" splits into {"a", ""}.
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Width of a line that may hold escape sequences.
int lineWidth(std::string_view line) {
  int width = 0;
  while (!line.empty()) {
    if (line[0] == '\x1b') {
      line.remove_prefix(EscapeLength(line));
      continue;
    }
    Glyph g = NextGlyph(line);
    width += g.width;
    line.remove_prefix(g.size);
  }
  return width;
}

// Splits a word wider than `limit` into pieces of at most `limit` columns
// (a character wider than the limit stands alone).
std::vector<std::string> hardSplit(std::string_view word, int limit) {
  // Starts with one empty piece, so escape sequences before the first glyph have somewhere to go.
  std::vector<std::string> pieces(1);
  int width = 0;
  while (!word.empty()) {
    if (word[0] == '\x1b') {
      auto len = EscapeLength(word);
      pieces.back().append(word.substr(0, len));
      word.remove_prefix(len);
      continue;
    }
    Glyph g = NextGlyph(word);
    // The width > 0 check keeps an over-wide character in the current piece when that piece is
    // empty, so no empty piece is left before it.
    if (width + g.width > limit && width > 0) {
      pieces.emplace_back();
      width = 0;
    }
    pieces.back().append(word.substr(0, g.size));
    width += g.width;
    word.remove_prefix(g.size);
  }
  return pieces;
}

// Greedy word wrap at spaces; words longer than a line are cut.
void wrapLine(std::string_view line, int limit, std::vector<std::string>& out) {
  // A line that fits is passed through whole, without being split into words.
  if (lineWidth(line) <= limit) {
    out.emplace_back(line);
    return;
  }
  std::string current;
  int currentWidth = 0;
  bool started = false;
  while (true) {
    auto space = line.find(' ');
    std::string_view word = line.substr(0, space);
    int w = lineWidth(word);
    // `started` is false only for the first word; later words join with one space when they fit,
    // e.g. with limit 10, "ab cd" (5) plus "efgh" needs 5+1+4 = 10 and fits.
    if (started && currentWidth + 1 + w <= limit) {
      current += ' ';
      current.append(word);
      currentWidth += 1 + w;
    } else {
      if (started) out.push_back(std::move(current));
      current.clear();
      currentWidth = 0;
      if (w > limit) {
        auto pieces = hardSplit(word, limit);
        // Every full piece goes out, and the last, shorter piece stays current so the following
        // words can join it.
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.push_back(std::move(pieces[i]));
        current = std::move(pieces.back());
        currentWidth = lineWidth(current);
      } else {
        current.assign(word);
        currentWidth = w;
      }
      started = true;
    }
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  out.push_back(std::move(current));
}

// `line` inside `open` ... reset, re-opening the style after every reset the
// line itself holds, so nested styles do not end the outer one early.
std::string applySgr(std::string_view line, const std::string& open) {
  if (open.empty()) return std::string(line);
  std::string out = open;
  while (true) {
    auto esc = line.find('\x1b');
    if (esc == std::string_view::npos) {
      out.append(line);
      break;
    }
    out.append(line.substr(0, esc));
    line.remove_prefix(esc);
    auto len = EscapeLength(line);
    auto seq = line.substr(0, len);
    out.append(seq);
    // Both spellings of reset open the outer style again, e.g. with open bold, the line
    // "x\x1b[0my" keeps y bold too.
    if (seq == "\x1b[0m" || seq == "\x1b[m") out += open;
    line.remove_prefix(len);
  }
  // The closing reset ends the style before the right padding, which carries only the background.
  out.append(kReset);
  return out;
}

std::string spaces(int n, const std::string& open) {
  if (n <= 0) return {};
  std::string blank(static_cast<std::size_t>(n), ' ');
  return open.empty() ? blank : open + blank + std::string(kReset);
}

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(unit);
  return out;
}

}  // namespace

// The variant is picked at the moment of rendering, so SetDarkBackground also changes colours
// built earlier.
std::uint32_t Color::rgb() const { return gDark.load(std::memory_order_relaxed) ? dark_ : light_; }

void SetColorProfile(ColorProfile profile) { gProfile.store(profile, std::memory_order_relaxed); }
void SetDarkBackground(bool dark) { gDark.store(dark, std::memory_order_relaxed); }

void DetectTerminalColors() {
  auto env = [](const char* name) -> std::string_view {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  ColorProfile profile = ColorProfile::ANSI16;
  std::string_view colorterm = env("COLORTERM"), term = env("TERM");
  if (colorterm == "truecolor" || colorterm == "24bit") profile = ColorProfile::TrueColor;
  else if (term.find("256color") != std::string_view::npos) profile = ColorProfile::ANSI256;
  else if (term == "dumb") profile = ColorProfile::NoColor;
  // A non-empty NO_COLOR overrides COLORTERM and TERM; with no hint at all the profile stays
  // ANSI16.
  if (!env("NO_COLOR").empty()) profile = ColorProfile::NoColor;
  SetColorProfile(profile);
  // COLORFGBG is "foreground;background" (rxvt, konsole and others): a
  // background of 7 or 15 (white) is light. Without it, assume dark.
  std::string_view fgbg = env("COLORFGBG");
  bool dark = true;
  if (auto semi = fgbg.rfind(';'); semi != std::string_view::npos) {
    auto bg = fgbg.substr(semi + 1);
    // Only the field after the last ';' counts, so "0;default;15" reads 15 and is taken as light.
    dark = !(bg == "7" || bg == "15");
  }
  SetDarkBackground(dark);
}

std::string Style::sgr() const {
  std::string codes;
  // Bold is written only when it is set and true; an unset or false bold adds no code.
  if (bold_.value_or(false)) codes = "1";
  if (fg_) appendColor(codes, *fg_, false);
  if (bg_) appendColor(codes, *bg_, true);
  return wrapSgr(codes);
}

std::string Style::Render(std::string_view input) const {
  std::string text;
  text.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Tabs become four spaces and a CR directly before an LF is dropped, so CRLF text splits into
    // lines like LF text.
    if (input[i] == '\t') text += "    ";
    else if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    else text += input[i];
  }

  int width = width_.value_or(0);
  std::vector<std::string> lines;
  for (auto line : splitLines(text)) {
    // Wrapping leaves room for the horizontal padding: width 20 with 2 on each side wraps at 16.
    // Without a positive width or room left, lines are not wrapped.
    int wrapAt = width - padLeft_ - padRight_;
    if (width > 0 && wrapAt > 0) wrapLine(line, wrapAt, lines);
    else lines.emplace_back(line);
  }

  const std::string open = sgr();
  std::string whitespaceOpen;
  if (bg_) {
    std::string codes;
    appendColor(codes, *bg_, true);
    whitespaceOpen = wrapSgr(codes);
  }
  for (auto& line : lines) {
    line = spaces(padLeft_, whitespaceOpen) + applySgr(line, open) + spaces(padRight_, whitespaceOpen);
  }
  // Padding lines start empty and get their width from the fill step below.
  for (int i = 0; i < padTop_; ++i) lines.insert(lines.begin(), std::string());
  for (int i = 0; i < padBottom_; ++i) lines.emplace_back();

  // Every line as wide as the block: the width when set, else the widest.
  std::vector<int> widths;
  widths.reserve(lines.size());
  int blockWidth = std::max(width, 0);
  for (const auto& line : lines) {
    widths.push_back(lineWidth(line));
    blockWidth = std::max(blockWidth, widths.back());
  }
  // A single line with no width set is left as it is; otherwise every line is filled with
  // background-coloured spaces up to the block width.
  if (lines.size() > 1 || width > 0) {
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] += spaces(blockWidth - widths[i], whitespaceOpen);
  }

  // A border is drawn only when one is set and at least one of its sides is on.
  if (border_ && (borderTop_ || borderRight_ || borderBottom_ || borderLeft_)) {
    std::string borderOpen;
    if (borderFg_) {
      std::string codes;
      appendColor(codes, *borderFg_, false);
      borderOpen = wrapSgr(codes);
    }
    auto paint = [&](std::string_view s) {
      return borderOpen.empty() ? std::string(s) : borderOpen + std::string(s) + std::string(kReset);
    };
    const auto& b = *border_;
    std::vector<std::string> boxed;
    // Each edge spans blockWidth fill units, with the corners only on the sides that are drawn,
    // matching the width of the boxed lines.
    auto edge = [&](std::string_view left, std::string_view fill, std::string_view right) {
      return paint(std::string(borderLeft_ ? left : "") + repeat(fill, blockWidth) +
                   std::string(borderRight_ ? right : ""));
    };
    if (borderTop_) boxed.push_back(edge(b.topLeft, b.top, b.topRight));
    for (auto& line : lines) {
      boxed.push_back((borderLeft_ ? paint(b.left) : "") + line + (borderRight_ ? paint(b.right) : ""));
    }
    if (borderBottom_) boxed.push_back(edge(b.bottomLeft, b.bottom, b.bottomRight));
    lines = std::move(boxed);
  }

  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

int Width(std::string_view text) {
  int widest = 0;
  for (auto line : splitLines(text)) widest = std::max(widest, lineWidth(line));
  return widest;
}

// Counts newlines plus one, so empty text is one line high.
int Height(std::string_view text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1; }

std::string JoinHorizontal(const std::vector<std::string>& blocks) {
  std::vector<std::vector<std::string_view>> split;
  std::vector<int> widths;
  std::size_t height = 0;
  for (const auto& block : blocks) {
    split.push_back(splitLines(block));
    widths.push_back(Width(block));
    // The result is as tall as the tallest block; shorter blocks give empty lines on the rows
    // below their end.
    height = std::max(height, split.back().size());
  }
  std::string out;
  for (std::size_t row = 0; row < height; ++row) {
    if (row) out += '\n';
    for (std::size_t i = 0; i < split.size(); ++i) {
      std::string_view line = row < split[i].size() ? split[i][row] : std::string_view();
      out.append(line);
      // Each block's line is padded to that block's widest line, so the next block starts at the
      // same column on every row.
      out.append(static_cast<std::size_t>(std::max(0, widths[i] - lineWidth(line))), ' ');
    }
  }
  return out;
}

// Unlike ClipLine, this keeps every escape sequence and adds a reset only when it cuts a line
// after one; a line that fits comes back unchanged.
std::string CutLine(std::string_view line, int width) {
  std::string out;
  int used = 0;
  bool styled = false;
  std::string_view rest = line;
  while (!rest.empty()) {
    if (rest[0] == '\x1b') {
      auto len = EscapeLength(rest);
      out.append(rest.substr(0, len));
      styled = true;
      rest.remove_prefix(len);
      continue;
    }
    Glyph g = NextGlyph(rest);
    // A glyph crossing the width is dropped whole, e.g. width 3 with "ab" followed by a two-column
    // glyph returns "ab".
    if (used + g.width > width) {
      if (styled) out.append(kReset);
      return out;
    }
    out.append(rest.substr(0, g.size));
    used += g.width;
    rest.remove_prefix(g.size);
  }
  return out;
}

}  // namespace tui
