// A small command-line parser in the shape of a command tree: every command
// is a record (use, aliases, texts, argument rule, flags, handler) and the
// tree dispatches one command line. Messages, help layout and dispatch order
// are fixed by what users and scripts of qv already read, which is why this
// is our own code and not a general-purpose library.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace cli {

class Command;

using Args = std::vector<std::string>;

// A handler runs a command with its positional arguments (flags and their
// values removed). Returning an error reports it through the parser.
using Handler = std::function<util::Status(Command&, const Args&)>;

// Runs once per invocation after flags and the argument rule pass, before
// required flags are checked and the handler runs. Only the nearest hook
// runs, searching from the invoked command (its first argument) upward.
using Hook = std::function<void(Command&, const Args&)>;

// Argument-count rule. A command without one accepts any number.
struct ArgRule {
  enum class Kind { None, Exact, AtLeast, AtMost, Range };
  Kind kind = Kind::None;
  int min = 0;
  int max = 0;

  // The error message when `args` break the rule; nothing when they fit.
  std::optional<std::string> check(const Command& command, const Args& args) const;
};

ArgRule NoArgs();
ArgRule ExactArgs(int n);
ArgRule MinimumNArgs(int n);
ArgRule MaximumNArgs(int n);
ArgRule RangeArgs(int min, int max);

enum class FlagType {
  String,
  Bool,
  Int,
  Duration,     // "1h30m", "500ms", "2s"
  StringList,   // comma-separated, repeatable, accumulating
  StringArray,  // repeatable, each occurrence one value (commas kept)
};

// A program the completion scripts run to offer a flag's values (names the
// user has defined, say), printing one value per line. The scripts wrap it
// in a function of their own and offer what it prints after the flag's long
// form; whoever knows where the values live sets it on the flag. The texts
// are constants (or embedded files): only the completion scripts read them,
// and no other run should pay for copying them.
struct ValueLister {
  std::string_view name;        // a word; names the function (__<root>_<name>)
  std::string_view note;        // for the scripts' header: where the values come from
  std::string_view posix;       // the function's body in bash and zsh
  std::string_view fish;        // ... in fish
  std::string_view powershell;  // ... in PowerShell, a script block's body
};

struct Flag {
  std::string name;       // long form, without "--"
  std::string shorthand;  // one character or empty
  std::string usage;
  FlagType type = FlagType::String;
  bool required = false;
  bool hidden = false;

  // Defaults, as given at definition (only the one matching `type` is used).
  std::string defaultString;
  bool defaultBool = false;
  std::int64_t defaultInt = 0;
  std::chrono::nanoseconds defaultDuration{0};
  std::vector<std::string> defaultList;

  // Current values: the defaults until the command line sets them.
  std::string stringValue;
  bool boolValue = false;
  std::int64_t intValue = 0;
  std::chrono::nanoseconds durationValue{0};
  std::vector<std::string> listValue;
  bool changed = false;  // set on the command line

  // Offered by the completion scripts; none: the shell's default (files).
  std::shared_ptr<const ValueLister> values;

  Flag& markRequired() { required = true; return *this; }
  Flag& markHidden() { hidden = true; return *this; }
  Flag& completeWith(std::shared_ptr<const ValueLister> lister) {
    values = std::move(lister);
    return *this;
  }
};

// The flags a command defines at one level: its local flags, or its
// persistent flags that every descendant inherits.
class FlagSet {
 public:
  Flag& String(std::string name, std::string shorthand, std::string defaultValue, std::string usage);
  Flag& Bool(std::string name, std::string shorthand, bool defaultValue, std::string usage);
  Flag& Int(std::string name, std::string shorthand, std::int64_t defaultValue, std::string usage);
  Flag& Duration(std::string name, std::string shorthand, std::chrono::nanoseconds defaultValue,
                 std::string usage);
  Flag& StringList(std::string name, std::string shorthand, std::vector<std::string> defaultValue,
                   std::string usage);
  Flag& StringArray(std::string name, std::string shorthand, std::vector<std::string> defaultValue,
                    std::string usage);

  Flag* find(std::string_view name);
  const Flag* find(std::string_view name) const;
  Flag* findShorthand(char shorthand);
  const Flag* findShorthand(char shorthand) const;

  // In definition order; help sorts by name itself.
  std::vector<std::unique_ptr<Flag>>& all() { return flags_; }
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

struct Group {
  std::string id;
  std::string title;
};

// A command's help text: a literal, referred to where it is, or a text
// built at run time, held. Most help texts are literals, and copying each
// of them onto the heap was much of what a start wrote to memory.
class Text {
 public:
  Text() = default;
  template <std::size_t N>
  Text(const char (&literal)[N]) : literal_(literal, N - 1) {}  // NOLINT: literals convert implicitly
  Text(std::string text) : owned_(std::move(text)) {}           // NOLINT: so do built texts

  std::string_view view() const { return literal_.data() != nullptr ? literal_ : std::string_view(owned_); }
  operator std::string_view() const { return view(); }  // NOLINT
  bool empty() const { return view().empty(); }

 private:
  std::string_view literal_;
  std::string owned_;
};

class Command {
 public:
  // Definition. Fill these before the tree is run; they are read-only after.
  std::string use;  // name, then an optional synopsis: "graph <task-id>"
  std::vector<std::string> aliases;
  Text shortText;
  Text longText;
  std::string groupId;          // top-level commands only
  std::optional<ArgRule> args;  // empty: any number of arguments
  Handler run;                  // empty: a group command that prints its help
  Hook persistentPreRun;        // root only in qv
  std::string version;          // root only: enables -v/--version
  bool hidden = false;          // runs, but help, completion and suggestions leave it out

  FlagSet& flags() {
    defineFlags();
    return localFlags_;
  }
  FlagSet& persistentFlags() {
    defineFlags();
    return persistentFlags_;
  }
  const FlagSet& flags() const {
    defineFlags();
    return localFlags_;
  }
  const FlagSet& persistentFlags() const {
    defineFlags();
    return persistentFlags_;
  }

  // Flags defined on first need, as children are: `define` adds them when
  // anything asks for this command's flags. Listing a command in its
  // parent's help needs only its name and short text, and `qv --help` lists
  // every top-level command.
  using DefineFlags = void (*)(Command& command);
  void addFlagsLater(DefineFlags define) { pendingFlags_ = define; }

  Command& addCommand(std::unique_ptr<Command> child);
  void addGroup(std::string id, std::string title);

  // Children defined on first need: `define` adds them (at least one) when
  // anything asks for this command's children. Most runs reach one branch
  // of the tree, or none (`qv --version`), and defining every command up
  // front was most of their start-up. Builders run in the order given, and
  // a command added directly waits for those given before it, so the tree
  // comes out as if everything had been added at once.
  using DefineChildren = void (*)(Command& parent);
  void addCommandsLater(DefineChildren define);

  // Tree.
  std::string_view name() const;  // first word of `use`
  std::string commandPath() const;  // "qv get task"
  Command* parent() const { return parent_; }
  Command& root();
  const Command& root() const;
  const std::vector<std::unique_ptr<Command>>& commands() const;
  const std::vector<Group>& groups() const { return groups_; }
  Command* findChild(std::string_view nameOrAlias) const;
  bool hasSubCommands() const { return !pendingChildren_.empty() || !children_.empty(); }
  bool runnable() const { return static_cast<bool>(run); }

  // Flag lookup for handlers: the command's own local and persistent flags,
  // then the persistent flags of its ancestors. Asking for a flag the
  // command does not have is a programming error and aborts.
  Flag* lookupFlag(std::string_view name);
  const Flag* lookupFlag(std::string_view name) const;
  Flag* lookupShorthand(char shorthand);  // "-l": the same search by short name
  const std::string& getString(std::string_view name);
  bool getBool(std::string_view name);
  std::int64_t getInt(std::string_view name);
  std::chrono::nanoseconds getDuration(std::string_view name);
  const std::vector<std::string>& getStringList(std::string_view name);
  bool changed(std::string_view name);

  // The streams of the running `execute` (standard output and error when
  // none runs), so a handler's output can be captured by whoever runs it.
  std::ostream& out() const;
  std::ostream& err() const;
  // Text to the same places, without building a stream where none is yet.
  void write(std::string_view text) const;
  void writeError(std::string_view text) const;
  // Whether err() is a terminal, as the running `execute` was told.
  bool errIsTerminal() const;

  // What the program hands every handler besides its arguments, held by the
  // root and never looked into by the parser. A handler reaches it through
  // the command it is given, so nothing it needs is process-wide state.
  std::any& runState() { return root().runState_; }
  const std::any& runState() const { return root().runState_; }

  // Adds -h/--help (and -v/--version where `version` is set) unless the
  // command defines those names itself. `execute` does this for the
  // commands it visits; help and completion output expect it done.
  void initDefaultFlags();

  // Texts as printed by help and error reports.
  std::string useLine() const;     // "qv graph <task-id> [flags]"
  std::string usageString() const;  // the "Usage:" block and what follows
  std::string helpString() const;   // long (else short) text, then usage

  // Runs one command line (the words after the program name). Prints help,
  // version and the parser's error report itself; returns the error so the
  // entry point can print it once more and choose the exit status. When
  // `errIsTerminal`, the report's message passes the terminal-safe filter.
  util::Status execute(const Args& argv, std::ostream& out, std::ostream& err, bool errIsTerminal = false);
  // The same on the process's standard output and error.
  util::Status execute(const Args& argv, bool errIsTerminal);

 private:
  FlagSet localFlags_;
  FlagSet persistentFlags_;
  // Defining children does not change what the tree is, only when it is
  // built, so a const command may still build them.
  void defineChildren() const;
  mutable std::vector<std::unique_ptr<Command>> children_;
  mutable std::vector<DefineChildren> pendingChildren_;
  void defineFlags() const {
    if (pendingFlags_ != nullptr) definePendingFlags();
  }
  void definePendingFlags() const;
  mutable DefineFlags pendingFlags_ = nullptr;
  std::vector<Group> groups_;
  Command* parent_ = nullptr;
  std::ostream* out_ = nullptr;  // set on the root while `execute` runs on streams
  std::ostream* err_ = nullptr;
  bool errIsTerminal_ = false;
  std::any runState_;
};

// Adds the parser's own `help` and `completion` commands to the root (done
// by `execute` on first use when absent, like the help and version flags).
void addDefaultCommands(Command& root);

// Parses "1h30m", "500ms", "-2s", "0"; units ns, us, µs, ms, s, m, h.
util::Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace cli
