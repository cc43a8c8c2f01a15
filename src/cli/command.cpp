/*
 * Implements the command tree behind the CLI: argument-count rules, typed flag sets, children that
 * builders can define later, and typed flag reads for handlers. Pending child builders run on
 * first access through defineChildren(), so any code that reads children_ goes through commands(),
 * findChild() or addCommand() first. Output and flag lookup both follow parent_ links: streams
 * come from the root, and flags come from the command itself and then from each ancestor's
 * persistent set. Mistakes in the program's own definitions, such as a duplicate flag or a flag
 * read as the wrong type, abort the program.
 */
#include "cli/command.h"

#include <cstdlib>
#include <ostream>

#include <fmt/format.h>

#include "cli/internal.h"
#include "cli/standard_streams.h"
#include "util/quote.h"

namespace cli {

// ---- argument rules ----

std::optional<std::string> ArgRule::check(const Command& command, const Args& args) const {
  // The count is held as an int so it compares directly with the signed bounds. For example,
  // RangeArgs(1, 2) with three args fails with "accepts between 1 and 2 arg(s), received 3".
  int n = static_cast<int>(args.size());
  switch (kind) {
    // Only the first extra argument is reported, named as an unknown command under this command's
    // full path.
    case Kind::None:
      if (n > 0) {
        return fmt::format("unknown command {} for {}", util::quote(args[0]), util::quote(command.commandPath()));
      }
      break;
    case Kind::Exact:
      // Exact stores n in both bounds, but only min is compared here.
      if (n != min) return fmt::format("accepts {} arg(s), received {}", min, n);
      break;
    case Kind::AtLeast:
      if (n < min) return fmt::format("requires at least {} arg(s), only received {}", min, n);
      break;
    case Kind::AtMost:
      if (n > max) return fmt::format("accepts at most {} arg(s), received {}", max, n);
      break;
    case Kind::Range:
      if (n < min || n > max) return fmt::format("accepts between {} and {} arg(s), received {}", min, max, n);
      break;
  }
  return std::nullopt;
}

ArgRule NoArgs() { return {ArgRule::Kind::None, 0, 0}; }
ArgRule ExactArgs(int n) { return {ArgRule::Kind::Exact, n, n}; }
// Each constructor fills only the bounds its kind reads: AtLeast never looks at max and AtMost
// never looks at min, so the zeros stored there are never compared.
ArgRule MinimumNArgs(int n) { return {ArgRule::Kind::AtLeast, n, 0}; }
ArgRule MaximumNArgs(int n) { return {ArgRule::Kind::AtMost, 0, n}; }
ArgRule RangeArgs(int min, int max) { return {ArgRule::Kind::Range, min, max}; }

// ---- flag sets ----

namespace {

// Builds a flag with no value set; the typed methods below fill in the default and current value
// before add takes ownership.
std::unique_ptr<Flag> newFlag(std::string name, std::string shorthand, std::string usage, FlagType type) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->shorthand = std::move(shorthand);
  flag->usage = std::move(usage);
  flag->type = type;
  return flag;
}

// Writes straight to standard error, bypassing any stream a command set, and then aborts, so a
// broken definition cannot go on silently.
[[noreturn]] void programmingError(const std::string& message) {
  WriteStandardError("qv: internal error: " + message + "\n");
  std::abort();
}

}  // namespace

// Duplicates are checked only within this set, not against persistent flags elsewhere in the tree;
// an empty shorthand means none. The returned reference stays valid as flags_ grows, because the
// set holds unique_ptrs.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  if (find(flag->name) != nullptr) programmingError("flag --" + flag->name + " defined twice");
  if (flag->shorthand.size() > 1) programmingError("flag --" + flag->name + " has a shorthand longer than one letter");
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::String(std::string name, std::string shorthand, std::string defaultValue, std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::String);
  // The default is copied before it is moved into the current value; swapping these two lines
  // would copy a moved-from string.
  flag->defaultString = defaultValue;
  flag->stringValue = std::move(defaultValue);
  return add(std::move(flag));
}

Flag& FlagSet::Bool(std::string name, std::string shorthand, bool defaultValue, std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::Bool);
  flag->defaultBool = flag->boolValue = defaultValue;
  return add(std::move(flag));
}

Flag& FlagSet::Int(std::string name, std::string shorthand, std::int64_t defaultValue, std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::Int);
  flag->defaultInt = flag->intValue = defaultValue;
  return add(std::move(flag));
}

Flag& FlagSet::Duration(std::string name, std::string shorthand, std::chrono::nanoseconds defaultValue,
                        std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::Duration);
  flag->defaultDuration = flag->durationValue = defaultValue;
  return add(std::move(flag));
}

Flag& FlagSet::StringList(std::string name, std::string shorthand, std::vector<std::string> defaultValue,
                          std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::StringList);
  flag->defaultList = defaultValue;
  flag->listValue = std::move(defaultValue);
  return add(std::move(flag));
}

// Uses the same storage as StringList; only the type tag differs, and getStringList accepts either
// one.
Flag& FlagSet::StringArray(std::string name, std::string shorthand, std::vector<std::string> defaultValue,
                           std::string usage) {
  auto flag = newFlag(std::move(name), std::move(shorthand), std::move(usage), FlagType::StringArray);
  flag->defaultList = defaultValue;
  flag->listValue = std::move(defaultValue);
  return add(std::move(flag));
}

// Linear search by exact long name; add keeps at most one flag per name in a set.
Flag* FlagSet::find(std::string_view name) {
  for (auto& flag : flags_) {
    if (flag->name == name) return flag.get();
  }
  return nullptr;
}

// The search only reads flags_, so casting away const here changes nothing.
const Flag* FlagSet::find(std::string_view name) const {
  return const_cast<FlagSet*>(this)->find(name);
}

// An empty shorthand never matches, because the size check comes first.
Flag* FlagSet::findShorthand(char shorthand) {
  for (auto& flag : flags_) {
    if (flag->shorthand.size() == 1 && flag->shorthand[0] == shorthand) return flag.get();
  }
  return nullptr;
}

const Flag* FlagSet::findShorthand(char shorthand) const {
  return const_cast<FlagSet*>(this)->findShorthand(shorthand);
}

// ---- the tree ----

Command& Command::addCommand(std::unique_ptr<Command> child) {
  // Pending builders run before the new child is appended, so the children they add come before
  // this one in children_.
  defineChildren();
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// The builder is stored, not run: it runs the first time the children are read or another child is
// added.
void Command::addCommandsLater(DefineChildren define) {
  pendingChildren_.push_back(define);
}

void Command::defineChildren() const {
  if (pendingChildren_.empty()) return;
  // Taken out first: a builder adds through addCommand, which comes here.
  auto pending = std::move(pendingChildren_);
  // Clearing after the move leaves the vector certainly empty, since a moved-from vector is only
  // valid, not specified. Without it, the nested addCommand call could find the same builders
  // again and rerun them.
  pendingChildren_.clear();
  // The method is const so readers like commands() and findChild() can trigger it; the cast lets
  // builders add children through the non-const addCommand.
  auto& self = const_cast<Command&>(*this);
  for (DefineChildren define : pending) define(self);
}

void Command::definePendingFlags() const {
  // Taken out first: the builder adds through flags(), which comes here.
  DefineFlags define = pendingFlags_;
  pendingFlags_ = nullptr;
  define(const_cast<Command&>(*this));
}

const std::vector<std::unique_ptr<Command>>& Command::commands() const {
  defineChildren();
  return children_;
}

void Command::addGroup(std::string id, std::string title) {
  groups_.push_back(Group{std::move(id), std::move(title)});
}

// The name is the first space-separated word of use. For example, use "get [kind]" gives "get",
// and a use with no space gives the whole string.
std::string_view Command::name() const {
  std::string_view view = use;
  auto end = view.find(' ');
  return end == std::string_view::npos ? view : view.substr(0, end);
}

// Joins the names from the root down with single spaces, for example "qv get skills".
std::string Command::commandPath() const {
  if (parent_ == nullptr) return std::string(name());
  return parent_->commandPath() + " " + std::string(name());
}

Command& Command::root() {
  Command* command = this;
  while (command->parent_ != nullptr) command = command->parent_;
  return *command;
}

const Command& Command::root() const {
  return const_cast<Command*>(this)->root();
}

// Exact names take priority over aliases across all children, so a child named x is found even
// when an earlier sibling lists x as an alias.
Command* Command::findChild(std::string_view nameOrAlias) const {
  defineChildren();
  for (const auto& child : children_) {
    if (child->name() == nameOrAlias) return child.get();
  }
  for (const auto& child : children_) {
    for (const auto& alias : child->aliases) {
      if (alias == nameOrAlias) return child.get();
    }
  }
  return nullptr;
}

// Only the root's override counts, so one set on a child is ignored; without an override, the
// process's standard streams are used.
std::ostream& Command::out() const {
  const Command& top = root();
  return top.out_ != nullptr ? *top.out_ : StandardOutput();
}

std::ostream& Command::err() const {
  const Command& top = root();
  return top.err_ != nullptr ? *top.err_ : StandardError();
}

// Sends the text in a single call, either to the root's stream or through WriteStandardOutput when
// none is set.
void Command::write(std::string_view text) const {
  const Command& top = root();
  if (top.out_ != nullptr) {
    *top.out_ << text;
  } else {
    WriteStandardOutput(text);
  }
}

void Command::writeError(std::string_view text) const {
  const Command& top = root();
  if (top.err_ != nullptr) {
    *top.err_ << text;
  } else {
    WriteStandardError(text);
  }
}

// Like the streams, terminal detection is read from the root only.
bool Command::errIsTerminal() const { return root().errIsTerminal_; }

// Adds --help, and --version when version is non-empty, only where no reachable flag already has
// that name. It claims -h or -v only if no reachable flag holds that letter; for example, if a
// parent's persistent flag owns -v, --version is added without a shorthand.
void Command::initDefaultFlags() {
  if (lookupFlag("help") == nullptr) {
    bool shortFree = lookupShorthand('h') == nullptr;
    localFlags_.Bool("help", shortFree ? "h" : "", false, "help for " + std::string(name()));
  }
  if (!version.empty() && lookupFlag("version") == nullptr) {
    bool shortFree = lookupShorthand('v') == nullptr;
    localFlags_.Bool("version", shortFree ? "v" : "", false, "version for " + std::string(name()));
  }
}

// ---- flag access for handlers ----

Flag* Command::lookupFlag(std::string_view name) {
  // Local flags take priority over persistent ones. The walk starts at this command, so its own
  // persistent flags beat an ancestor's flag of the same name.
  if (Flag* flag = flags().find(name)) return flag;
  for (Command* command = this; command != nullptr; command = command->parent_) {
    if (Flag* flag = command->persistentFlags().find(name)) return flag;
  }
  return nullptr;
}

const Flag* Command::lookupFlag(std::string_view name) const {
  return const_cast<Command*>(this)->lookupFlag(name);
}

Flag* Command::lookupShorthand(char shorthand) {
  if (Flag* flag = flags().findShorthand(shorthand)) return flag;
  // Walks from nearest to farthest like lookupFlag, but a match counts only if its long name
  // resolves to the same flag. For example, an ancestor's -x for --foo is skipped when this
  // command defines its own --foo.
  for (Command* command = this; command != nullptr; command = command->parent_) {
    if (Flag* flag = command->persistentFlags().findShorthand(shorthand)) {
      // A flag hidden by a closer one of the same name is out of reach.
      if (lookupFlag(flag->name) == flag) return flag;
    }
  }
  return nullptr;
}

namespace {

// Fails hard when the flag is missing or its type is not one of those allowed, so the getters
// below can return a plain value without checks.
Flag& requireFlag(Command& command, std::string_view name, std::initializer_list<FlagType> types) {
  Flag* flag = command.lookupFlag(name);
  if (flag == nullptr) {
    programmingError(fmt::format("command {} has no flag --{}", util::quote(command.commandPath()), name));
  }
  for (FlagType type : types) {
    if (flag->type == type) return *flag;
  }
  programmingError(fmt::format("flag --{} of {} read as the wrong type", name, util::quote(command.commandPath())));
}

}  // namespace

// The reference points into the flag held by its set, so it lives as long as that command and
// shows any later change to the value.
const std::string& Command::getString(std::string_view name) {
  return requireFlag(*this, name, {FlagType::String}).stringValue;
}

bool Command::getBool(std::string_view name) {
  return requireFlag(*this, name, {FlagType::Bool}).boolValue;
}

std::int64_t Command::getInt(std::string_view name) {
  return requireFlag(*this, name, {FlagType::Int}).intValue;
}

std::chrono::nanoseconds Command::getDuration(std::string_view name) {
  return requireFlag(*this, name, {FlagType::Duration}).durationValue;
}

// Both list types keep their items in listValue, so one reader serves both.
const std::vector<std::string>& Command::getStringList(std::string_view name) {
  return requireFlag(*this, name, {FlagType::StringList, FlagType::StringArray}).listValue;
}

// Unlike the getters, this accepts a flag of any type and returns its changed mark as stored.
bool Command::changed(std::string_view name) {
  Flag* flag = lookupFlag(name);
  if (flag == nullptr) programmingError(fmt::format("command {} has no flag --{}", util::quote(commandPath()), name));
  return flag->changed;
}

}  // namespace cli
