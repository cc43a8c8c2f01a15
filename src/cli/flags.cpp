// Flag values and the flag half of a command line: "--name value",
// "--name=value", "-n value", "-nvalue" and bundled short flags ("-wA").
// What a value cannot be is said in plain words after the flag's name.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "cli/internal.h"
#include "text/utf8.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace cli::detail {
namespace {

// ASCII only, unaffected by locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Underscores may only separate digits, and only behind a base prefix.
bool underscoresOk(std::string_view s) {
  // saw records what came last: '^' nothing, '0' a digit, '_' an underscore, '!' anything else; a
  // base prefix counts as a digit, so "0x_ff" passes.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = lower(s[i]);
    if ((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  // A trailing underscore, as in "0xff_", fails.
  return saw != '_';
}

// A signed 64-bit whole number: an optional sign, then decimal digits, or
// hexadecimal, octal or binary behind 0x, 0o (or a bare leading 0) and 0b;
// behind a prefix, "_" may group digits ("0x_ff", "0b1010_1010").
std::optional<std::string> parseInt(std::string_view text, std::int64_t& out) {
  auto syntax = [] { return std::string("not a whole number"); };
  auto range = [] {
    return std::string("out of range: a whole number from -9223372036854775808 to 9223372036854775807");
  };
  std::string_view s = text;
  if (s.empty()) return syntax();
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return syntax();
  unsigned base = 10;
  bool prefixed = false;
  // A leading 0 without b, o or x, or with nothing after the letter, means octal: "0755" is 493,
  // "0" is 0, and "0x" fails on the digit x.
  if (s[0] == '0') {
    prefixed = true;
    if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8, s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  std::uint64_t value = 0;
  bool overflow = false;
  bool underscores = false;
  for (char c : s) {
    unsigned digit;
    char l = lower(c);
    // Underscores count only behind a prefix; in "1_000" one is a syntax error.
    if (c == '_' && prefixed) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (l >= 'a' && l <= 'z') {
      digit = static_cast<unsigned>(l - 'a' + 10);
    } else {
      return syntax();
    }
    if (digit >= base) return syntax();
    // Overflow is noted, not returned, so a bad character later still reports a syntax error
    // rather than a range one.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
      overflow = true;
    } else {
      value = value * base + digit;
    }
  }
  // The grouping check runs on the whole text, sign and prefix included.
  if (underscores && !underscoresOk(text)) return syntax();
  constexpr std::uint64_t limit = std::uint64_t{1} << 63;
  // The negative side allows one more: "-9223372036854775808" parses, "9223372036854775808" is out
  // of range.
  if (overflow || value > (negative ? limit : limit - 1)) return range();
  out = negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
  return std::nullopt;
}

// Only these six spellings each way; "yes" or "tRUE" fail.
std::optional<std::string> parseBool(std::string_view s, bool& out) {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::string_view no[] = {"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(std::begin(yes), std::end(yes), s) != std::end(yes)) {
    out = true;
    return std::nullopt;
  }
  if (std::find(std::begin(no), std::end(no), s) != std::end(no)) {
    out = false;
    return std::nullopt;
  }
  return std::string("not true or false");
}

// Where the character starting at byte `at` stands in `value`, counted from 1
// in characters as the user sees them, not in bytes, and as every other
// count of characters is: a byte that is not valid UTF-8 counts one.
std::size_t characterAt(std::string_view value, std::size_t at) {
  // A start past the end is clamped. In "é\"" the quote sits at byte 2, after one two-byte
  // character, so it is character 2.
  return text::RuneCount(value.substr(0, std::min(at, value.size()))) + 1;
}

// One record of comma-separated values: fields may be double-quoted, with
// "" standing for a quote inside; the first line ends the record.
std::optional<std::string> readCsv(std::string_view s, std::vector<std::string>& out) {
  // Empty text yields no values at all, so "--list=" adds nothing, while "a," yields "a" and an
  // empty value.
  out.clear();
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      const std::size_t opened = i++;
      while (true) {
        if (i >= s.size()) {
          // An unclosed quote reports where it opened, not where the text ran out.
          return fmt::format("no closing \" for the value quoted at character {}", characterAt(s, opened));
        }
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(s[i++]);
      }
      // After a closing quote only a comma, a line break or the end may follow: "\"a\"b" fails.
      if (i < s.size() && s[i] != ',' && s[i] != '\n' && s[i] != '\r') {
        return fmt::format("text after the closing \" at character {}: a quoted value ends at a comma",
                           characterAt(s, i));
      }
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '\n' && s[i] != '\r') {
        if (s[i] == '"') {
          return fmt::format(
              "stray \" at character {}: a value holding \" is quoted whole, each \" inside it doubled",
              characterAt(s, i));
        }
        field.push_back(s[i++]);
      }
    }
    out.push_back(std::move(field));
    if (i < s.size() && s[i] == ',') {
      ++i;
      continue;
    }
    // A line break ends the record, and whatever follows it is ignored without error.
    return std::nullopt;
  }
}

std::string writeCsv(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string& v = values[i];
    // Empty values are never quoted; the rest are quoted when they hold a comma, quote or line
    // break, start with a space or tab, or are exactly "\.". So ["a,b", "x"] becomes "\"a,b\",x",
    // which readCsv reads back the same.
    bool needsQuotes = !v.empty() && (v == "\\." || v.find_first_of(",\"\r\n") != std::string::npos ||
                                      v[0] == ' ' || v[0] == '\t');
    if (!needsQuotes) {
      out += v;
      continue;
    }
    out.push_back('"');
    for (char c : v) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

std::string quoteChar(char c) {
  if (c >= 0x20 && c < 0x7F) return c == '\'' || c == '\\' ? std::string("'\\") + c + "'" : std::string("'") + c + "'";
  return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
}

}  // namespace

// Only a boolean flag goes without a value; it gets one only through "=", as in "--verbose=false".
bool takesValue(const Flag& flag) { return flag.type != FlagType::Bool; }

// An empty name for booleans keeps flagUsages from showing a value placeholder.
std::string typeName(const Flag& flag) {
  switch (flag.type) {
    case FlagType::String: return "string";
    case FlagType::Bool: return "";
    case FlagType::Int: return "int";
    case FlagType::Duration: return "duration";
    case FlagType::StringList: return "strings";
    case FlagType::StringArray: return "stringArray";
  }
  return "";
}

// Lists show in brackets through writeCsv, as [a,"b,c"].
std::string defaultText(const Flag& flag) {
  switch (flag.type) {
    case FlagType::String: return flag.defaultString;
    case FlagType::Bool: return flag.defaultBool ? "true" : "false";
    case FlagType::Int: return std::to_string(flag.defaultInt);
    case FlagType::Duration: return util::formatDuration(flag.defaultDuration);
    case FlagType::StringList:
    case FlagType::StringArray: return fmt::format("[{}]", writeCsv(flag.defaultList));
  }
  return "";
}

// A zero default leaves out the "(default …)" note in flagUsages.
bool defaultIsZero(const Flag& flag) {
  switch (flag.type) {
    case FlagType::String: return flag.defaultString.empty();
    case FlagType::Bool: return !flag.defaultBool;
    case FlagType::Int: return flag.defaultInt == 0;
    case FlagType::Duration: return flag.defaultDuration.count() == 0;
    case FlagType::StringList:
    case FlagType::StringArray: return flag.defaultList.empty();
  }
  return true;
}

// A value that fails to parse leaves the flag's value and its changed mark as they were, since
// each parser writes its output only on success.
std::optional<std::string> setValue(Flag& flag, std::string_view value) {
  switch (flag.type) {
    case FlagType::String:
      flag.stringValue = std::string(value);
      break;
    case FlagType::Bool:
      if (auto error = parseBool(value, flag.boolValue)) return error;
      break;
    case FlagType::Int:
      if (auto error = parseInt(value, flag.intValue)) return error;
      break;
    case FlagType::Duration: {
      auto parsed = parseDuration(value);
      if (!parsed) return parsed.error().message;
      flag.durationValue = *parsed;
      break;
    }
    case FlagType::StringList: {
      std::vector<std::string> values;
      if (auto error = readCsv(value, values)) return error;
      // The first use on the command line replaces the default; later
      // uses add to it.
      if (!flag.changed) flag.listValue.clear();
      flag.listValue.insert(flag.listValue.end(), values.begin(), values.end());
      break;
    }
    case FlagType::StringArray:
      // Unlike StringList, the whole value is one element, commas included.
      if (!flag.changed) flag.listValue.clear();
      flag.listValue.emplace_back(value);
      break;
  }
  // dispatch checks changed to find unset required flags.
  flag.changed = true;
  return std::nullopt;
}

// Names a flag in error messages: "-o, --output" or, without a shorthand, "--output".
std::string flagDisplayName(const Flag& flag) {
  if (flag.shorthand.empty()) return "--" + flag.name;
  return "-" + flag.shorthand + ", --" + flag.name;
}

// "-5", "-1.5" and "-5." count as numbers; "-.5", "-1.2.3" and "-" do not.
bool isNegativeNumber(std::string_view word) {
  if (word.size() < 2 || word[0] != '-') return false;
  std::string_view rest = word.substr(1);
  bool digits = false;
  bool point = false;
  for (char c : rest) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits && rest[0] != '.';
}

// The command's own flags come first, then persistent flags from the command up to the root; the
// first flag of a name wins, so a nearer one shadows a farther one.
std::vector<Flag*> visibleFlags(Command& command) {
  std::vector<Flag*> flags;
  auto addAll = [&](FlagSet& set) {
    for (auto& flag : set.all()) {
      bool shadowed = std::any_of(flags.begin(), flags.end(), [&](Flag* f) { return f->name == flag->name; });
      if (!shadowed) flags.push_back(flag.get());
    }
  };
  addAll(command.flags());
  for (Command* c = &command; c != nullptr; c = c->parent()) addAll(c->persistentFlags());
  return flags;
}

namespace {

// Drops hidden flags and orders by name; the stable sort keeps the given order among equal names.
std::vector<const Flag*> sortedShown(std::vector<const Flag*> flags) {
  std::erase_if(flags, [](const Flag* f) { return f->hidden; });
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return flags;
}

}  // namespace

// The command's own flags plus its persistent ones, leaving out a persistent flag whose name a
// local one already uses.
std::vector<const Flag*> localFlagsForHelp(const Command& command) {
  std::vector<const Flag*> flags;
  for (const auto& flag : command.flags().all()) flags.push_back(flag.get());
  for (const auto& flag : command.persistentFlags().all()) {
    if (command.flags().find(flag->name) == nullptr) flags.push_back(flag.get());
  }
  return sortedShown(std::move(flags));
}

// Ancestors' persistent flags, skipping names the command defines itself and any a nearer ancestor
// already gave.
std::vector<const Flag*> inheritedFlagsForHelp(const Command& command) {
  std::vector<const Flag*> flags;
  auto seen = [&](const std::string& name) {
    return command.flags().find(name) != nullptr || command.persistentFlags().find(name) != nullptr ||
           std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name == name; });
  };
  for (const Command* c = command.parent(); c != nullptr; c = c->parent()) {
    for (const auto& flag : c->persistentFlags().all()) {
      if (!seen(flag->name)) flags.push_back(flag.get());
    }
  }
  return sortedShown(std::move(flags));
}

// Prints two columns: every prefix is padded to the longest plus three spaces, so "      --all"
// beside the 21-character "  -o, --output string" gets 13 spaces.
std::string flagUsages(const std::vector<const Flag*>& flags) {
  struct Line {
    std::string prefix;
    std::string rest;
  };
  std::vector<Line> lines;
  std::size_t width = 0;
  for (const Flag* flag : flags) {
    Line line;
    // Six spaces stand in for "  -o, ", so every "--" lines up.
    line.prefix = flag->shorthand.empty() ? "      --" + flag->name : "  -" + flag->shorthand + ", --" + flag->name;
    // A word in backquotes names the value ("`file`"); otherwise the type does.
    std::string usage = flag->usage;
    std::string varname = typeName(*flag);
    // Only the first pair of backquotes counts: "write to `file`" shows "--output file" and the
    // text "write to file".
    if (auto open = usage.find('`'); open != std::string::npos) {
      if (auto close = usage.find('`', open + 1); close != std::string::npos) {
        varname = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + varname + usage.substr(close + 1);
      }
    }
    if (!varname.empty()) line.prefix += " " + varname;
    width = std::max(width, line.prefix.size());
    line.rest = usage;
    if (!defaultIsZero(*flag)) {
      std::string value = defaultText(*flag);
      // Only string defaults are quoted, so an empty-looking or spaced value stays readable.
      line.rest += " (default " + (flag->type == FlagType::String ? util::quote(value) : value) + ")";
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const Line& line : lines) {
    out += line.prefix;
    out.append(width - line.prefix.size() + 3, ' ');
    out += line.rest;
    out.push_back('\n');
  }
  return out;
}

// Words that are not flags collect as positional arguments in order; the first bad flag stops the
// walk and sets the error.
ParseResult parseFlags(Command& command, const Args& words) {
  ParseResult result;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };
  auto set = [&](Flag& flag, std::string_view value) -> std::optional<std::string> {
    if (auto reason = setValue(flag, value)) {
      return fmt::format("invalid argument {} for {} flag: {}", util::quote(value),
                         util::quote(flagDisplayName(flag)), *reason);
    }
    return std::nullopt;
  };

  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // "-", one-letter words and negative numbers are positional, unless the number's first digit
    // is a shorthand, so "-5" is positional when no -5 flag exists.
    if (word.size() < 2 || word[0] != '-' ||
        (isNegativeNumber(word) && command.lookupShorthand(word[1]) == nullptr)) {
      result.positional.push_back(word);
      continue;
    }
    // After "--" every word is positional, even one starting with '-'.
    if (word == "--") {
      result.positional.insert(result.positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                               words.end());
      break;
    }
    if (word[1] == '-') {
      std::string_view body = std::string_view(word).substr(2);
      // body is never empty here, since "--" alone was handled above; "---x" and "--=x" are
      // rejected.
      if (body[0] == '-' || body[0] == '=') return fail("bad flag syntax: " + word);
      auto eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* flag = command.lookupFlag(name);
      if (flag == nullptr) return fail(fmt::format("unknown flag: --{}", name));
      std::string_view value;
      if (eq != std::string_view::npos) {
        value = body.substr(eq + 1);
      } else if (!takesValue(*flag)) {
        value = "true";
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return fail("flag needs an argument: " + word);
      }
      if (auto error = set(*flag, value)) return fail(*error);
      continue;
    }
    // One or more shorthands: "-abc", "-lvalue", "-l value", "-l=value".
    std::string_view shorthands = std::string_view(word).substr(1);
    // With boolean -v and string -o, "-vo out.txt" sets v true and o to out.txt, while "-ofile"
    // and "-o=file" both set o to "file".
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* flag = command.lookupShorthand(c);
      if (flag == nullptr) {
        // The error quotes the offending letter and the part of the bundle from it on.
        return fail(fmt::format("unknown shorthand flag: {} in -{}", quoteChar(c), shorthands));
      }
      std::string_view value;
      std::string_view remaining = shorthands.substr(1);
      // "=" counts only when something follows it, so "-v=false" sets a boolean false.
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        remaining = {};
      } else if (!takesValue(*flag)) {
        value = "true";
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        remaining = {};
      } else if (i + 1 < words.size()) {
        value = words[++i];
      } else {
        return fail(fmt::format("flag needs an argument: {} in -{}", quoteChar(c), shorthands));
      }
      if (auto error = set(*flag, value)) return fail(*error);
      shorthands = remaining;
    }
  }
  return result;
}

}  // namespace cli::detail
