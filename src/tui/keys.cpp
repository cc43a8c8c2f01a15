#include "tui/keys.h"

#include <array>
#include <charconv>

#include "tui/cells.h"

namespace tui {

bool IsPrintable(const KeyMsg& key) {
  if (key.key.empty()) return false;
  Glyph g = NextGlyph(key.key);
  return g.size == key.key.size() && !Unprintable(g);
}

namespace {

// Names of the control bytes 0x00-0x1f as keys.
std::string controlName(unsigned char c) {
  switch (c) {
    case 0x00: return "ctrl+@";
    case 0x09: return "tab";
    case 0x0d: return "enter";
    case 0x1b: return "esc";
    case 0x1c: return "ctrl+\\";
    case 0x1d: return "ctrl+]";
    case 0x1e: return "ctrl+^";
    case 0x1f: return "ctrl+_";
    default: return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  }
}

// The modifier prefix of xterm's parameter (1 + shift + 2*alt + 4*ctrl).
std::string modifierPrefix(int param) {
  int bits = param - 1;
  if (bits <= 0) return "";
  std::string prefix;
  if (bits & 4) prefix += "ctrl+";
  if (bits & 2) prefix += "alt+";
  if (bits & 1) prefix += "shift+";
  return prefix;
}

std::string finalKeyName(char final) {
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    case 'P': return "f1";
    case 'Q': return "f2";
    case 'R': return "f3";
    case 'S': return "f4";
    default: return "";
  }
}

std::string tildeKeyName(int code) {
  switch (code) {
    case 1: case 7: return "home";
    case 2: return "insert";
    case 3: return "delete";
    case 4: case 8: return "end";
    case 5: return "pgup";
    case 6: return "pgdown";
    case 11: return "f1";
    case 12: return "f2";
    case 13: return "f3";
    case 14: return "f4";
    case 15: return "f5";
    case 17: return "f6";
    case 18: return "f7";
    case 19: return "f8";
    case 20: return "f9";
    case 21: return "f10";
    case 23: return "f11";
    case 24: return "f12";
    default: return "";
  }
}

// The numeric parameters of a CSI sequence ("1;5" -> 1, 5); an empty one is 1.
std::vector<int> csiParams(std::string_view params) {
  std::vector<int> out;
  while (true) {
    auto semi = params.find(';');
    auto part = params.substr(0, semi);
    int value = 1;
    if (!part.empty()) {
      auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
      if (ec != std::errc() || p != part.data() + part.size()) value = -1;
    }
    out.push_back(value);
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return out;
}

// The key of a complete CSI sequence (without "ESC ["), or "" to swallow it.
std::string csiKey(std::string_view body) {
  char final = body.back();
  auto params = body.substr(0, body.size() - 1);
  // Private and intermediate forms ("<", "?", ">", "=" and the like) are
  // replies and mouse reports, never keys.
  if (!params.empty() && (params[0] < '0' || params[0] > '9') && params[0] != ';') return "";
  for (char c : params)
    if ((c < '0' || c > '9') && c != ';') return "";
  auto values = csiParams(params);
  for (int v : values)
    if (v < 0) return "";
  int modifier = values.size() >= 2 ? values[1] : 1;
  if (final == '~') {
    auto name = tildeKeyName(values[0]);
    return name.empty() ? "" : modifierPrefix(modifier) + name;
  }
  if (final == 'Z') return params.empty() ? "shift+tab" : "";
  auto name = finalKeyName(final);
  if (name.empty()) return "";
  return modifierPrefix(modifier) + name;
}

// SS3 (ESC O) carries the same finals as CSI, and keypad Enter.
std::string ss3Key(char final) { return final == 'M' ? "enter" : finalKeyName(final); }

enum class Step { Key, Swallow, Incomplete };

struct Decoded {
  Step step = Step::Key;
  std::size_t size = 0;
  std::string name;
  bool escPrefixed = false;
};

// The key at the front of `in`; `final` says that no more bytes will follow.
Decoded decodeOne(std::string_view in, bool final) {
  auto c = static_cast<unsigned char>(in[0]);
  if (c == 0x1b) {
    if (in.size() == 1) return final ? Decoded{Step::Key, 1, "esc"} : Decoded{Step::Incomplete};
    char next = in[1];
    if (next == '[') {
      for (std::size_t i = 2; i < in.size(); ++i) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b >= 0x40 && b <= 0x7e) {
          auto name = csiKey(in.substr(2, i - 1));
          return {name.empty() ? Step::Swallow : Step::Key, i + 1, name};
        }
        // A byte outside a CSI sequence's range ends it unfinished: drop what
        // came so far and decode that byte afresh.
        if (b < 0x20 || b > 0x7e) return {Step::Swallow, i};
      }
      return final ? Decoded{Step::Swallow, in.size()} : Decoded{Step::Incomplete};
    }
    if (next == 'O') {
      if (in.size() < 3) return final ? Decoded{Step::Key, 2, "alt+O", true} : Decoded{Step::Incomplete};
      auto name = ss3Key(in[2]);
      return {name.empty() ? Step::Swallow : Step::Key, 3, name};
    }
    if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
      // A string sequence (a reply from the terminal): up to BEL or ESC \.
      auto len = EscapeLength(in);
      bool complete = in[len - 1] == '\a' || (len >= 2 && in[len - 2] == '\x1b' && in[len - 1] == '\\');
      if (!complete && !final) return {Step::Incomplete};
      return {Step::Swallow, len};
    }
    // ESC before a key that the UI may take with Alt (the text inputs' word
    // moves and deletes: b, f, backspace; an arrow that some terminals send
    // as ESC and the arrow's own sequence) is that key with Alt, marked as
    // sent after an Esc: where nothing on screen binds it, the model reads
    // it as the Esc key and then the key. Before any other byte it is the
    // Esc key, pressed just before the next one: both arrived in one read.
    if (next == '\x1b' && in.size() < 3 && !final) return {Step::Incomplete};
    const bool alt = next == 'b' || next == 'f' || next == '\x7f' ||
                     (next == '\x1b' && in.size() >= 3 && (in[2] == '[' || in[2] == 'O'));
    if (!alt) return {Step::Key, 1, "esc"};
    auto rest = decodeOne(in.substr(1), final);
    if (rest.step == Step::Incomplete) return rest;
    if (rest.step == Step::Swallow) return {Step::Swallow, rest.size + 1};
    return {Step::Key, rest.size + 1, "alt+" + rest.name, true};
  }
  if (c < 0x20) return {Step::Key, 1, controlName(c)};
  if (c == 0x7f) return {Step::Key, 1, "backspace"};
  if (c < 0x80) return {Step::Key, 1, std::string(1, static_cast<char>(c))};
  // A multi-byte character may be split across reads.
  Glyph g = NextGlyph(in);
  if (!g.valid) {
    std::size_t want = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (!final && in.size() < want && want > 1) {
      bool prefixOk = true;
      for (std::size_t i = 1; i < in.size(); ++i)
        if ((static_cast<unsigned char>(in[i]) & 0xc0) != 0x80) prefixOk = false;
      if (prefixOk) return {Step::Incomplete};
    }
    // Not text: a stray byte types nothing.
    return {Step::Swallow, 1};
  }
  if (Unprintable(g)) return {Step::Swallow, g.size};
  return {Step::Key, g.size, std::string(in.substr(0, g.size))};
}

std::vector<KeyMsg> decode(std::string& pending, bool final) {
  std::vector<KeyMsg> keys;
  std::string_view in = pending;
  while (!in.empty()) {
    Decoded d = decodeOne(in, final);
    if (d.step == Step::Incomplete) break;
    if (d.step == Step::Key) keys.push_back(KeyMsg{std::move(d.name), d.escPrefixed});
    in.remove_prefix(d.size);
  }
  pending.erase(0, pending.size() - in.size());
  return keys;
}

}  // namespace

std::vector<KeyMsg> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  return decode(pending_, false);
}

std::vector<KeyMsg> KeyDecoder::Flush() { return decode(pending_, true); }

}  // namespace tui
