// The daemon's small text forms: masked tokens, input keys, base64.
#include <gtest/gtest.h>

#include <string>

#include "daemon/base64.h"
#include "daemon/keys.h"
#include "daemon/log.h"

namespace qvdaemon {
namespace text_forms_test {

TEST(RedactTokens, MasksEveryAuthTokenValueAndNothingElse) {
  // 300 levels of arrays around the object, past the 256-level limit.
  const std::string deep(300, '[');
  const std::string deepEnd(300, ']');
  // Masking works on the parsed document, so an escaped key is still found, spacing is dropped,
  // and a byte that is not UTF-8 comes back replaced in the re-serialised text.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"session_id":"s","auth_token":"eyJ.a.b"})", R"({"session_id":"s","auth_token":"***"})"},
      // A document is masked as decoded and shown re-serialised.
      {R"({"auth_token" : "x\"y","b":1})", R"({"auth_token":"***","b":1})"},
      {R"({"session_id":"s","auth_\u0074oken":"eyJ.a.b"})", R"({"session_id":"s","auth_token":"***"})"},
      {R"({"active_sessions":[{"auth_token":"deep"}]})", R"({"active_sessions":[{"auth_token":"***"}]})"},
      {R"({"note":"no token here","n":1})", R"({"note":"no token here","n":1})"},
      {"{\"auth_token\":\"t\",\"x\":\"\xff\"}", "{\"auth_token\":\"***\",\"x\":\"\xEF\xBF\xBD\"}"},
      // A document with nothing to mask: as it was.
      {R"({"auth_token":null})", R"({"auth_token":null})"},
      {R"({"token":"kept"})", R"({"token":"kept"})"},
      // Text that is no document: its size and why, none of its bytes.
      {R"({"auth_token":"a"},{"auth_token":"b"})",
       "(37 bytes not shown: parse error at line 1, column 19: syntax error while parsing value)"},
      {R"({"auth_\u0074oken":"cut)", "(23 bytes not shown: parse error at line 1, column 24: syntax error while parsing value)"},
      {"auth_token: plain", "(17 bytes not shown: parse error at line 1, column 1: syntax error while parsing value)"},
      {"", "(0 bytes not shown: unexpected end of JSON input)"},
      {deep + R"({"auth_token":"t"})" + deepEnd, "(618 bytes not shown: JSON nested deeper than 256 levels)"},
  };
  // Text that does not parse becomes its size and the parser's reason: the two joined objects are
  // 18 + 1 + 18 = 37 bytes and fail at column 19, the comma, and the deep case is 300 + 18 + 300 =
  // 618 bytes.
  for (const auto& [in, out] : cases) EXPECT_EQ(RedactTokens(in), out) << in;
}

TEST(ResolveInput, KeyNamesGiveTheirBytesAndTextIsSubmitted) {
  // Only exact lower-case key names map to escape or control bytes; anything else, "Enter"
  // included, is typed as text followed by a carriage return, and empty input is the carriage
  // return alone.
  const std::pair<const char*, std::string> cases[] = {
      {"enter", "\r"},
      {"Enter", "Enter\r"},
      {"", "\r"},
      {"arrow_up", "\x1b[A"},
      {"delete", "\x1b[3~"},
      {"page_down", "\x1b[6~"},
      {"ctrl_c", "\x03"},
      {"ctrl_z", "\x1a"},
      {"backspace", "\x7f"},
      {"yes please", "yes please\r"},
  };
  for (const auto& [input, bytes] : cases) EXPECT_EQ(ResolveInput(input), bytes) << input;
}

TEST(Base64, EncodesWithPaddingAndDecodesURLSafeStrictly) {
  EXPECT_EQ(EncodeBase64(""), "");
  // Standard alphabet with = padding: one byte gives two characters and two =, two bytes give
  // three characters and one =.
  EXPECT_EQ(EncodeBase64("f"), "Zg==");
  EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
  EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
  // The bytes 0xff 0xfe 0x00 produce the / of the standard alphabet.
  EXPECT_EQ(EncodeBase64(std::string("\xff\xfe\x00", 3)), "//4A");

  // Decoding takes the URL-safe alphabet without padding, so "Zm8" gives two bytes.
  EXPECT_EQ(DecodeBase64URL("Zm9v").value(), "foo");
  EXPECT_EQ(DecodeBase64URL("Zm8").value(), "fo");
  EXPECT_EQ(DecodeBase64URL("__4A").value(), std::string("\xff\xfe\x00", 3));
  // Padding, + and /, a lone character and "Zh" are refused; the h in "Zh" sets low bits that a
  // 2-character group must leave zero.
  for (const char* bad : {"Zm8=", "Zg==", "Z", "Zm+v", "Zm/v", "Zh"}) {
    EXPECT_FALSE(DecodeBase64URL(bad).has_value()) << bad;
  }
}

TEST(Base64, AMalformedEncodingNamesTheFirstByteAtFault) {
  // The index is of the first byte at fault: the = of "Zm8=" is byte 3, the lone Z of "Zm9vZ" byte
  // 4, the 9 of "Zm9" byte 2 because its low bits would be dropped, and after 4096 valid '-' the
  // '!' is byte 4096.
  const std::pair<std::string, std::size_t> cases[] = {
      {"Z", 0},    {"Zm9vZ", 4},  {"Zm8=", 3},           {"Zg==", 2},   {"Zm+v", 2}, {"Zm/v", 2},
      {"Zh", 1},   {"Zm9", 2},    {"Zm8 ", 3},           {"A\nBC", 1}, {"Zm\x80v", 2},
      {std::string("Zm\0v", 4), 2}, {"Zm9v\xff", 4}, {std::string(4096, '-') + "!", 4096},
  };
  for (const auto& [text, at] : cases) {
    auto decoded = DecodeBase64URL(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error().message, "illegal base64 data at input byte " + std::to_string(at)) << text;
  }
}

TEST(Base64, EveryByteAndLargeInputsComeBackWhole) {
  // The URL-safe form of an encoding, as a JWT carries it.
  auto urlForm = [](std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    // Stripping padding and swapping + and / for - and _ turns the encoder's output into what the
    // strict decoder takes.
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
  };
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  // Past the size the encoder works in at a time, and not a whole number of
  // 3-byte groups.
  std::string large(3 * (1 << 20) * 2 + 2, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  // Lengths 256, 255 and 254 leave remainders 1, 0 and 2 modulo 3, so every kind of final group is
  // covered.
  for (const std::string& bytes : {every, every.substr(1), every.substr(2), large}) {
    auto encoded = EncodeBase64(bytes);
    ASSERT_TRUE(encoded.has_value());
    // (n + 2) / 3 * 4 is the padded length: 256 bytes give 344 characters.
    EXPECT_EQ(encoded->size(), (bytes.size() + 2) / 3 * 4);
    // find returns npos when there is no =, which also passes; otherwise = may sit only in the
    // last two places.
    EXPECT_GE(encoded->find('='), encoded->size() - 2);
    auto decoded = DecodeBase64URL(urlForm(*encoded));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_TRUE(*decoded == bytes) << bytes.size();
  }
}

}  // namespace
}  // namespace qvdaemon
