// A JSON reader for the common case of a reply: well-formed text, valid
// UTF-8, nested no deeper than a limit. It hands what it reads to the same
// handler calls as the JSON library's event parser (null, boolean, numbers,
// string, key, start and end of objects and arrays), but reads a string a
// run of plain bytes at a time where the library reads and copies it byte by
// byte, and checks the UTF-8 and the nesting on the way instead of in passes
// of their own. On a long list that is most of the time a command spends.
//
// It accepts exactly what the library accepts and builds the same values;
// anything else (a syntax error, a byte that is not valid UTF-8, a leading
// byte order mark, a number whose value it cannot take as the library would)
// makes read() return false at once, and the caller reads the text again the
// library's way, which repairs what it may and words every failure. Include
// from .cpp files only.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace api::wire::detail {

template <typename Handler>
class JsonReader {
 public:
  JsonReader(std::string_view text, Handler& handler, std::size_t maxDepth)
      : at_(text.data()), end_(text.data() + text.size()), handler_(handler), maxDepth_(maxDepth) {}

  // Reads the whole text as one value; false as soon as anything is not the
  // common case (the handler may then hold part of the document).
  bool read() {
    if (!value(0)) return false;
    skipSpace();
    return at_ == end_;
  }

 private:
  void skipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(std::size_t depth) {
    skipSpace();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return container(depth + 1, true);
      case '[': return container(depth + 1, false);
      case '"': {
        std::string text;
        return string(text) && handler_.string(std::move(text));
      }
      case 't': return literal("true") && handler_.boolean(true);
      case 'f': return literal("false") && handler_.boolean(false);
      case 'n': return literal("null") && handler_.null();
      default: return number();
    }
  }

  // An object or an array, at its opening bracket.
  bool container(std::size_t depth, bool object) {
    if (depth > maxDepth_) return false;
    ++at_;
    constexpr auto kUnknownSize = static_cast<std::size_t>(-1);
    if (!(object ? handler_.start_object(kUnknownSize) : handler_.start_array(kUnknownSize))) return false;
    const char close = object ? '}' : ']';
    skipSpace();
    if (at_ < end_ && *at_ == close) {
      ++at_;
      return object ? handler_.end_object() : handler_.end_array();
    }
    for (;;) {
      if (object && !memberKey()) return false;
      if (!value(depth)) return false;
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != close) return false;
      ++at_;
      return object ? handler_.end_object() : handler_.end_array();
    }
  }

  // A member's key and the colon after it.
  bool memberKey() {
    skipSpace();
    if (at_ == end_ || *at_ != '"') return false;
    std::string key;
    if (!string(key) || !handler_.key(std::move(key))) return false;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return false;
    ++at_;
    return true;
  }

  // The next byte that ends a run of plain ASCII in a string: a quote, a
  // backslash, a control byte or a byte of 0x80 and above; end_ if none.
  const char* runEnd(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // As signed bytes, 0x80 and above are negative: one comparison finds
      // them and the control bytes alike.
      const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                                           _mm_cmplt_epi8(chunk, space));
      if (const int mask = _mm_movemask_epi8(special); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p < end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
      ++p;
    }
    return end_;
  }

  // The length of the valid UTF-8 sequence at p (its first byte 0x80 or
  // above), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
  std::size_t sequence(const char* p) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
      return static_cast<std::size_t>(end_ - p) > i && byte(i) >= low && byte(i) <= high;
    };
    const unsigned char lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
    if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
    if (lead >= 0xE1 && lead <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
    if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
    if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
    return 0;
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - at_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *at_++;
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  static void appendUTF8(std::string& out, std::uint32_t rune) {
    if (rune < 0x80) {
      out += static_cast<char>(rune);
    } else if (rune < 0x800) {
      out += static_cast<char>(0xC0 | (rune >> 6));
      out += static_cast<char>(0x80 | (rune & 0x3F));
    } else if (rune < 0x10000) {
      out += static_cast<char>(0xE0 | (rune >> 12));
      out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (rune & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (rune >> 18));
      out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (rune & 0x3F));
    }
  }

  // After a backslash: one escape, as the library reads it. A \u escape of
  // half a surrogate pair must be followed by the other half.
  bool escape(std::string& out) {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': {
        std::uint32_t rune = 0;
        if (!hex4(rune)) return false;
        if (rune >= 0xDC00 && rune <= 0xDFFF) return false;
        if (rune >= 0xD800 && rune <= 0xDBFF) {
          std::uint32_t low = 0;
          if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
          at_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUTF8(out, rune);
        return true;
      }
      default: return false;
    }
  }

  // At the opening quote: the string's text, escapes resolved.
  bool string(std::string& out) {
    ++at_;
    const char* run = at_;
    for (;;) {
      at_ = runEnd(at_);
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.append(run, at_);
        ++at_;
        return true;
      }
      if (c == '\\') {
        out.append(run, at_);
        ++at_;
        if (!escape(out)) return false;
        run = at_;
        continue;
      }
      if (c < 0x20) return false;
      const std::size_t length = sequence(at_);
      if (length == 0) return false;
      at_ += length;
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // A number of the JSON grammar. Without a fraction or exponent it is a
  // whole number, unsigned unless negative; one too large for 64 bits, and
  // every other number, is a double.
  bool number() {
    const char* start = at_;
    const bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      while (at_ < end_ && digit(*at_)) ++at_;
    } else {
      return false;
    }
    bool whole = true;
    if (at_ < end_ && *at_ == '.') {
      whole = false;
      ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ < end_ && digit(*at_)) ++at_;
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      whole = false;
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !digit(*at_)) return false;
      while (at_ < end_ && digit(*at_)) ++at_;
    }
    if (whole) {
      if (negative) {
        std::int64_t n = 0;
        if (auto [end, error] = std::from_chars(start, at_, n); error == std::errc() && end == at_) {
          return handler_.number_integer(n);
        }
      } else {
        std::uint64_t n = 0;
        if (auto [end, error] = std::from_chars(start, at_, n); error == std::errc() && end == at_) {
          return handler_.number_unsigned(n);
        }
      }
    }
    // Out of range (the library fails on a double that overflows, and takes
    // one that underflows as it comes): the library's own way decides.
    double d = 0;
    if (auto [end, error] = std::from_chars(start, at_, d); error != std::errc() || end != at_ || !std::isfinite(d)) {
      return false;
    }
    return handler_.number_float(d, std::string());
  }

  const char* at_;
  const char* end_;
  Handler& handler_;
  std::size_t maxDepth_;
};

}  // namespace api::wire::detail
