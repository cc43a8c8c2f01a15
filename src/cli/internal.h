// Pieces of the parser shared between its source files; not for commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli::detail {

// Whether the flag consumes a value ("--limit 5"); bool flags stand alone.
bool takesValue(const Flag& flag);

// The type word help shows after the flag name ("string", "duration", ...);
// empty for bool flags.
std::string typeName(const Flag& flag);

// The default as help shows it, and whether it is the zero value of the
// type (then help leaves it out).
std::string defaultText(const Flag& flag);
bool defaultIsZero(const Flag& flag);

// Sets a flag from one command-line value; the reason on failure.
std::optional<std::string> setValue(Flag& flag, std::string_view value);

// "-l, --limit" or "--limit", as flag errors name a flag.
std::string flagDisplayName(const Flag& flag);

// A word such as "-5" or "-0.5": a value, never a flag.
bool isNegativeNumber(std::string_view word);

// Every flag the command accepts: its local flags, its persistent flags,
// then the persistent flags of its ancestors, nearest first; a name
// defined closer hides the same name further up.
std::vector<Flag*> visibleFlags(Command& command);

// Flags shown under "Flags:" (the command's own) and "Global Flags:"
// (inherited), hidden ones left out, sorted by name.
std::vector<const Flag*> localFlagsForHelp(const Command& command);
std::vector<const Flag*> inheritedFlagsForHelp(const Command& command);

// Flag lines in the usual layout: names, type, usage and default.
std::string flagUsages(const std::vector<const Flag*>& flags);

// The result of parsing a command's flags: its positional arguments, or
// the message of the first flag error.
struct ParseResult {
  Args positional;
  std::optional<std::string> error;
};
ParseResult parseFlags(Command& command, const Args& words);

// Children in name order, hidden ones left out, as help, completion and
// suggestions list them.
std::vector<const Command*> sortedChildren(const Command& command);

// Walks the command line from the root to the command it names; returns
// that command and the words left once the command names are taken out.
// When the walk stays at the root and a word is left that is no command,
// that word is `unknown`.
struct WalkResult {
  Command* command;
  Args rest;
  std::optional<std::string> unknown;
};
WalkResult walk(Command& root, const Args& argv);

// Names of the root's commands close to a mistyped word.
std::vector<std::string> suggestionsFor(const Command& root, std::string_view typed);

// "unknown command "x" for "qv"", with the suggestions when there are any.
std::string unknownCommandMessage(const Command& root, std::string_view word);

std::string_view withoutTrailingSpace(std::string_view text);
std::string trimRight(std::string_view text);

}  // namespace cli::detail

namespace cli::detail {

// Shell-completion scripts for the whole tree under `root`: commands and
// their aliases, the flags each command accepts (inherited ones included),
// and, for --context, the context names read from the configuration file
// when the user presses tab.
std::string bashCompletion(Command& root);
std::string zshCompletion(Command& root);
std::string fishCompletion(Command& root);
std::string powershellCompletion(Command& root);

}  // namespace cli::detail
