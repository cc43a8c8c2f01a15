/*
 * Checks how KeyDecoder turns raw terminal bytes into named KeyMsg values. It covers single bytes,
 * CSI and SS3 sequences, Esc prefixes, input split across reads, and sequences that must be
 * swallowed. Most cases go through decodeAll, which feeds the whole input to a fresh decoder and
 * then flushes it, so a trailing lone Esc or an unfinished sequence is settled the way the end of
 * input settles it. Tests of waiting behaviour call Feed, Pending and Flush directly, since Feed
 * alone holds back bytes that could still begin a longer key.
 */
#include "tui/keys.h"

#include <gtest/gtest.h>

namespace tui {
namespace keys_test {

// Keeps only each key's name, in order, so results compare as plain string vectors.
std::vector<std::string> names(const std::vector<KeyMsg>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.key);
  return out;
}

// Feed returns what can be decided now, and Flush then settles whatever was held back, so a lone
// trailing Esc becomes "esc" here. A fresh decoder per call keeps one case's held bytes out of the
// next.
std::vector<std::string> decodeAll(std::string_view bytes) {
  KeyDecoder decoder;
  auto keys = names(decoder.Feed(bytes));
  for (auto& k : names(decoder.Flush())) keys.push_back(k);
  return keys;
}

TEST(KeyDecoder, NamesSingleBytesAsTheRuntimeNamesKeys) {
  struct Case {
    std::string bytes;
    std::string name;
  };
  // Control bytes map to ctrl+ names, 0x7f to backspace, carriage return to enter and tab to tab,
  // while a multi-byte character comes back as its own bytes in one key. The NUL case uses
  // std::string(1, '\0') because a "\0" literal would convert to an empty std::string.
  const Case cases[] = {
      {"q", "q"},          {"G", "G"},           {":", ":"},           {" ", " "},
      {"\r", "enter"},     {"\t", "tab"},        {"\x7f", "backspace"}, {"\x03", "ctrl+c"},
      {"\x02", "ctrl+b"},  {"\x06", "ctrl+f"},   {"\x15", "ctrl+u"},   {"\x04", "ctrl+d"},
      {"\x08", "ctrl+h"},  {"\x1d", "ctrl+]"},   {std::string(1, '\0'), "ctrl+@"},   {"\x1f", "ctrl+_"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xe4\xb8\xad", "\xe4\xb8\xad"},
  };
  for (const auto& c : cases) {
    // Each input must give exactly one key, no more and no fewer.
    EXPECT_EQ(decodeAll(c.bytes), std::vector<std::string>{c.name}) << "bytes of " << c.name;
  }
}

TEST(KeyDecoder, NamesCsiAndSs3Sequences) {
  struct Case {
    std::string bytes;
    std::string name;
  };
  // Arrow, home and end keys come in both the Esc-bracket and Esc-O forms and in several numbered
  // ~ forms. A ;N parameter adds a modifier as the pairs show (5 ctrl, 2 shift, 3 alt), and an Esc
  // before a letter, backspace or a whole sequence makes an alt+ key.
  const Case cases[] = {
      {"\x1b[A", "up"},        {"\x1b[B", "down"},       {"\x1b[C", "right"},     {"\x1b[D", "left"},
      {"\x1bOA", "up"},        {"\x1bOB", "down"},       {"\x1b[H", "home"},      {"\x1b[F", "end"},
      {"\x1bOH", "home"},      {"\x1bOF", "end"},        {"\x1b[1~", "home"},     {"\x1b[4~", "end"},
      {"\x1b[7~", "home"},     {"\x1b[8~", "end"},       {"\x1b[5~", "pgup"},     {"\x1b[6~", "pgdown"},
      {"\x1b[3~", "delete"},   {"\x1b[2~", "insert"},    {"\x1b[Z", "shift+tab"}, {"\x1bOP", "f1"},
      {"\x1b[15~", "f5"},      {"\x1b[24~", "f12"},      {"\x1b[1;5A", "ctrl+up"}, {"\x1b[1;2B", "shift+down"},
      {"\x1b[1;3C", "alt+right"}, {"\x1b[3;5~", "ctrl+delete"}, {"\x1b" "b", "alt+b"}, {"\x1b\x7f", "alt+backspace"},
      {"\x1b" "f", "alt+f"},     {"\x1b\x1b[D", "alt+left"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeAll(c.bytes), std::vector<std::string>{c.name}) << c.name;
}

TEST(KeyDecoder, EscBeforeAKeyThatTakesNoAltIsEscThenThatKey) {
  struct Case {
    std::string bytes;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"\x1bq", {"esc", "q"}},
      {"\x1bj", {"esc", "j"}},
      {"\x1b/", {"esc", "/"}},
      {"\x1b:", {"esc", ":"}},
      {"\x1b\r", {"esc", "enter"}},
      {"\x1b\xc3\xa9", {"esc", "\xc3\xa9"}},
      {"\x1b\x1b", {"esc", "esc"}},
      {"\x1b\x1bq", {"esc", "esc", "q"}},
  };
  // An Esc before a key that has no alt form here gives two keys, esc and that key, and a doubled
  // Esc gives two esc keys.
  for (const auto& c : cases) EXPECT_EQ(decodeAll(c.bytes), c.names) << testing::PrintToString(c.bytes);
  // Esc then Esc in one read waits for what a third byte may say.
  KeyDecoder decoder;
  // Nothing comes out yet. The next Feed completes the held bytes into one alt+right, not esc
  // followed by right.
  EXPECT_TRUE(decoder.Feed("\x1b\x1b").empty());
  EXPECT_EQ(names(decoder.Feed("[C")), std::vector<std::string>{"alt+right"});
}

TEST(KeyDecoder, MarksAnAltKeyThatCameAsEscAndTheKey) {
  struct Case {
    std::string bytes;
    std::string name;
    bool escPrefixed;
  };
  // escPrefixed is true only when the alt came from a typed Esc byte. A lone Esc flushed, a plain
  // letter and an xterm modifier parameter are all false, and a bare Esc-O at end of input is
  // alt+O.
  const Case cases[] = {
      {"\x1b" "b", "alt+b", true},          {"\x1b" "f", "alt+f", true},  {"\x1b\x7f", "alt+backspace", true},
      {"\x1b\x1b[D", "alt+left", true},     {"\x1bO", "alt+O", true},
      // xterm's modifier parameter says Alt itself: no Esc was typed.
      {"\x1b[1;3C", "alt+right", false},    {"b", "b", false},             {"\x1b", "esc", false},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    auto keys = decoder.Feed(c.bytes);
    for (auto& k : decoder.Flush()) keys.push_back(k);
    // ASSERT stops the case before keys[0] is read when the count is wrong.
    ASSERT_EQ(keys.size(), 1u) << c.name;
    EXPECT_EQ(keys[0].key, c.name);
    EXPECT_EQ(keys[0].escPrefixed, c.escPrefixed) << c.name;
  }
}

TEST(KeyDecoder, LoneEscWaitsForMoreThenIsTheEscKey) {
  KeyDecoder decoder;
  // A lone Esc may begin a sequence, so Feed returns nothing and Pending reports held bytes until
  // Flush settles them as esc.
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(names(decoder.Flush()), std::vector<std::string>{"esc"});
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  // Bytes of one CSI sequence spread over three reads stay held until the final byte comes. The
  // "x" after it in the same read is its own key.
  EXPECT_TRUE(decoder.Feed("\x1b[").empty());
  EXPECT_TRUE(decoder.Feed("1;5").empty());
  EXPECT_EQ(names(decoder.Feed("Dx")), (std::vector<std::string>{"ctrl+left", "x"}));
  // A character split between reads, too.
  EXPECT_TRUE(decoder.Feed("\xe4\xb8").empty());
  // The three bytes of one character, fed two and then one, come out as a single key.
  EXPECT_EQ(names(decoder.Feed("\xad")), std::vector<std::string>{"\xe4\xb8\xad"});
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  // Unknown finals, private and reply forms, strings, mouse reports, paste
  // markers: none of their bytes may be typed as text.
  EXPECT_EQ(decodeAll("a\x1b[99~b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decodeAll("\x1b[?1;2c"), std::vector<std::string>{});
  EXPECT_EQ(decodeAll("\x1b[<0;10;5M"), std::vector<std::string>{});
  // OSC strings end at either a BEL byte or Esc backslash, and text after the terminator is typed
  // normally.
  EXPECT_EQ(decodeAll("\x1b]11;rgb:0000/0000/0000\x07x"), std::vector<std::string>{"x"});
  EXPECT_EQ(decodeAll("\x1b]11;rgb:ffff/ffff/ffff\x1b\\y"), std::vector<std::string>{"y"});
  // The paste markers are dropped, but the pasted text between them arrives as ordinary keys, one
  // per character.
  EXPECT_EQ(decodeAll("\x1b[200~hi\x1b[201~"), (std::vector<std::string>{"h", "i"}));
  // An SS3 final or a modifier-form final the decoder does not know yields no key at all.
  EXPECT_EQ(decodeAll("\x1bOz"), std::vector<std::string>{});
  EXPECT_EQ(decodeAll("\x1b[1;5X"), std::vector<std::string>{});
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  // A mixed read decodes in order, and the trailing Esc is only reported because decodeAll
  // flushes.
  EXPECT_EQ(decodeAll("jj\x1b[Bk\r:q\r\x1b"),
            (std::vector<std::string>{"j", "j", "down", "k", "enter", ":", "q", "enter", "esc"}));
}

TEST(KeyDecoder, InvalidBytesAndC1ControlsTypeNothing) {
  // A byte invalid as UTF-8 and a two-byte C1 control are both dropped, while the letters around
  // them are kept.
  EXPECT_EQ(decodeAll("a\xff" "b\xc2\x9b" "c"), (std::vector<std::string>{"a", "b", "c"}));
  // A broken sequence at the end of input is dropped once no more can come.
  EXPECT_EQ(decodeAll("\x1b[12"), std::vector<std::string>{});
}

TEST(KeyDecoder, PrintableKeysAreSingleCharacters) {
  // IsPrintable holds for a single character of one or more bytes. It fails for named keys,
  // control bytes and the empty name.
  EXPECT_TRUE(IsPrintable({"q"}));
  EXPECT_TRUE(IsPrintable({" "}));
  EXPECT_TRUE(IsPrintable({"\xc3\xa9"}));
  EXPECT_FALSE(IsPrintable({"enter"}));
  EXPECT_FALSE(IsPrintable({"ctrl+c"}));
  EXPECT_FALSE(IsPrintable({"\x01"}));
  EXPECT_FALSE(IsPrintable({""}));
}

}  // namespace
}  // namespace tui
