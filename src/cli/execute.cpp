// Dispatch of one command line: find the command, parse its flags, then
// help, version, argument rule, pre-run hook, required flags and handler,
// in the order scripts written against qv rely on.
#include <algorithm>
#include <cctype>
#include <ostream>

#include <fmt/format.h>

#include "cli/internal.h"
#include "text/terminal_safe.h"
#include "util/quote.h"

namespace cli {
namespace detail {
namespace {

// Index of the first word that could name a subcommand, skipping flags and
// the values of flags that take one. Without "=", an unknown flag is taken
// to own the next word, as it would if it took a value.
std::optional<std::size_t> firstCommandWord(Command& command, const Args& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.empty() || word == "-") continue;
    if (word[0] != '-' || (isNegativeNumber(word) && command.lookupShorthand(word[1]) == nullptr)) return i;
    if (word.find('=') != std::string::npos) continue;
    if (word.starts_with("--")) {
      const Flag* flag = command.lookupFlag(std::string_view(word).substr(2));
      if (flag == nullptr || takesValue(*flag)) ++i;
    } else if (word.size() == 2) {
      const Flag* flag = command.lookupShorthand(word[1]);
      if (flag == nullptr || takesValue(*flag)) ++i;
    }
  }
  return std::nullopt;
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

WalkResult walk(Command& root, const Args& argv) {
  WalkResult result{&root, argv, std::nullopt};
  while (true) {
    result.command->initDefaultFlags();
    auto index = firstCommandWord(*result.command, result.rest);
    if (!index) break;
    Command* child = result.command->findChild(result.rest[*index]);
    if (child == nullptr) {
      if (result.command == &root && !root.args && root.hasSubCommands()) result.unknown = result.rest[*index];
      break;
    }
    result.rest.erase(result.rest.begin() + static_cast<std::ptrdiff_t>(*index));
    result.command = child;
  }
  return result;
}

std::vector<std::string> suggestionsFor(const Command& root, std::string_view typed) {
  std::vector<std::string> names;
  std::string lowered = toLower(typed);
  for (const Command* child : sortedChildren(root)) {
    if (child->name() == "help") continue;
    std::string name = toLower(child->name());
    if (levenshtein(lowered, name) <= 2 || name.starts_with(lowered)) names.emplace_back(child->name());
  }
  return names;
}

std::string unknownCommandMessage(const Command& root, std::string_view word) {
  std::string message =
      fmt::format("unknown command {} for {}", util::quote(word), util::quote(root.commandPath()));
  auto suggestions = suggestionsFor(root, word);
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const auto& name : suggestions) message += "\t" + name + "\n";
  }
  return message;
}

}  // namespace detail

namespace {

// The parser's own report of a failed command, before the entry point
// prints the message once more. Messages quote what the user typed and what
// the service said, and neither may drive the user's screen.
util::Status report(const Command& command, std::string message) {
  command.writeError("Error: " + text::DisplayText(message, command.errIsTerminal()) + "\n" + command.usageString() +
                     "\n");
  return util::fail(std::move(message));
}

bool boolFlagSet(Command& command, std::string_view name) {
  const Flag* flag = command.lookupFlag(name);
  return flag != nullptr && flag->type == FlagType::Bool && flag->boolValue;
}

util::Status dispatch(Command& command, const Args& words) {
  auto parsed = detail::parseFlags(command, words);
  if (parsed.error) return report(command, *parsed.error);

  if (boolFlagSet(command, "help")) {
    command.write(command.helpString());
    return {};
  }
  if (!command.version.empty() && boolFlagSet(command, "version")) {
    command.write(fmt::format("{} version {}\n", command.name(), command.version));
    return {};
  }
  if (!command.runnable()) {
    command.write(command.helpString());
    return {};
  }
  if (command.args) {
    if (auto message = command.args->check(command, parsed.positional)) return report(command, *message);
  }
  for (Command* c = &command; c != nullptr; c = c->parent()) {
    if (c->persistentPreRun) {
      c->persistentPreRun(command, parsed.positional);
      break;
    }
  }
  std::vector<std::string> missing;
  for (const Flag* flag : detail::visibleFlags(command)) {
    if (flag->required && !flag->changed) missing.push_back(flag->name);
  }
  if (!missing.empty()) {
    std::sort(missing.begin(), missing.end());
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : "\", \"") + name;
    return report(command, "required flag(s) \"" + names + "\" not set");
  }
  if (auto status = command.run(command, parsed.positional); !status) {
    // A failure the handler already showed the user needs no report.
    if (status.error().reported) return status;
    (void)report(command, status.error().message);
    return status;
  }
  return {};
}

}  // namespace

util::Status Command::execute(const Args& argv, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  if (parent_ != nullptr) return root().execute(argv, out, err, errIsTerminal);
  out_ = &out;
  err_ = &err;
  return execute(argv, errIsTerminal);
}

util::Status Command::execute(const Args& argv, bool errIsTerminal) {
  if (parent_ != nullptr) return root().execute(argv, errIsTerminal);
  errIsTerminal_ = errIsTerminal;
  struct Reset {
    Command& root;
    ~Reset() {
      root.out_ = root.err_ = nullptr;
      root.errIsTerminal_ = false;
    }
  } reset{*this};

  addDefaultCommands(*this);
  auto found = detail::walk(*this, argv);
  if (found.unknown) {
    std::string message = detail::unknownCommandMessage(*this, *found.unknown);
    writeError("Error: " + text::DisplayText(message, errIsTerminal) + "\nRun '" + commandPath() +
               " --help' for usage.\n");
    return util::fail(std::move(message));
  }
  return dispatch(*found.command, found.rest);
}

}  // namespace cli
