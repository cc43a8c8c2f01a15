// Completion scripts, written out from the tree so that completing needs no
// run of qv: the shell walks the words typed so far the way the parser
// does (names and aliases select subcommands; flags and the values they own
// are skipped) and offers what the command reached accepts.
#include <algorithm>
#include <cctype>

#include "cli/completion_scripts.h"
#include "cli/internal.h"
#include "util/embedded_file.h"

namespace cli::detail {
namespace {

// One entry per command, in the order collect reaches them: a command first, then each of its
// children in turn, depth first. Every generator below walks this list, so each script's case arms
// follow the same order.
struct Node {
  std::string path;  // "qv get task": the key every script looks commands up by
  const Command* command;
  std::vector<const Command*> children;  // by name
  std::vector<const Flag*> offered;      // flags to offer: visible and not hidden, by name
  std::vector<const Flag*> valued;       // every flag that owns a value, hidden ones too
};

void collect(Command& command, std::vector<Node>& nodes) {
  // Done before reading the flags so that -h/--help (and -v/--version on a root with a version)
  // are offered and skipped like any defined flag.
  command.initDefaultFlags();
  Node node{command.commandPath(), &command, sortedChildren(command), {}, {}};
  // "help" takes command names: after it, the words walk the tree again.
  Command* parent = command.parent();
  // Only a top-level command named "help" with no subcommands of its own takes the root's
  // children, minus itself. For example, node "qv help" then gets the case "qv help>get", which
  // leads to "qv get", so "qv help get task" walks on in the real tree.
  if (parent != nullptr && parent->parent() == nullptr && command.name() == "help" && !command.hasSubCommands()) {
    node.children = sortedChildren(*parent);
    std::erase(node.children, &command);
  }
  // A hidden flag is still added to `valued`, so the scripts can skip the value it consumes even
  // though they never offer the flag.
  for (Flag* flag : visibleFlags(command)) {
    if (!flag->hidden) node.offered.push_back(flag);
    if (takesValue(*flag)) node.valued.push_back(flag);
  }
  // Only the offered list is sorted by long name; `valued` keeps the order visibleFlags gives. The
  // stable sort leaves flags with equal names in that order too.
  std::stable_sort(node.offered.begin(), node.offered.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  nodes.push_back(std::move(node));
  // Asking for commands() makes any pending child builders run, so writing a script defines the
  // whole tree.
  for (const auto& child : command.commands()) collect(*child, nodes);
}

std::vector<Node> collectTree(Command& root) {
  std::vector<Node> nodes;
  collect(root, nodes);
  return nodes;
}

// Names usable inside shell function names.
std::string identifier(std::string_view name) {
  std::string out;
  // Each byte that is not a letter or digit becomes '_', so "qv-dev" gives "qv_dev".
  for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

// A POSIX-shell (and fish) single-quoted word.
std::string shQuote(std::string_view text) {
  // A quote inside the text closes the word, adds an escaped quote and reopens: "it's" becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Fish allows \' and \\ inside single quotes and nothing else.
std::string fishQuote(std::string_view text) {
  // "a'b\c" becomes 'a\'b\\c'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

// PowerShell's single-quoted strings double an embedded quote: "it's" becomes 'it''s'.
std::string psQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

std::string firstLine(std::string_view text) {
  // With no newline, find returns npos and the whole text is kept. Each description reaches the
  // scripts as its first line only.
  return std::string(text.substr(0, text.find('\n')));
}

// For each flag the long form comes before the short one, e.g. "--output -o".
std::vector<std::string> flagWords(const std::vector<const Flag*>& flags) {
  std::vector<std::string> words;
  for (const Flag* flag : flags) {
    words.push_back("--" + flag->name);
    if (!flag->shorthand.empty()) words.push_back("-" + flag->shorthand);
  }
  return words;
}

std::string join(const std::vector<std::string>& words, std::string_view separator = " ") {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += separator;
    out += word;
  }
  return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The script templates, built into the program from completion/.
std::string_view scriptTemplate(std::string_view file) {
  // Returns an empty view when the template is not embedded; the generated script is then empty,
  // since there is nothing to replace into.
  const util::EmbeddedFile* found = util::findEmbedded(completionScripts(), file);
  return found != nullptr ? found->data : std::string_view();
}

// The flags whose values a lister offers, by long form in the order they
// first appear in the tree, and the listers they use, each once.
struct Listed {
  std::vector<std::pair<std::string, const ValueLister*>> flags;
  std::vector<const ValueLister*> listers;
};

// Flags are told apart by long form. The first node, in tree order, where a flag of that name has
// a lister decides which lister is used. Listers are told apart by name, so a second lister with
// an already-seen name is dropped even if its bodies differ.
Listed collectListed(const std::vector<Node>& nodes) {
  Listed out;
  for (const Node& node : nodes) {
    for (const Flag* flag : node.valued) {
      if (!flag->values) continue;
      std::string word = "--" + flag->name;
      if (std::ranges::any_of(out.flags, [&](const auto& listed) { return listed.first == word; })) continue;
      out.flags.emplace_back(std::move(word), flag->values.get());
      std::string_view name = flag->values->name;
      if (std::ranges::none_of(out.listers, [&](const ValueLister* l) { return l->name == name; })) {
        out.listers.push_back(flag->values.get());
      }
    }
  }
  return out;
}

// What follows "written into the script" in the header: where the listed
// values come from, one clause per lister.
std::string headerNote(const Listed& listed) {
  // Notes "a" and "b" give "; a; b."; with no listers the result is just ".". Each newline inside
  // a note gains "# " so that later lines stay comments in the header.
  std::string note;
  for (const ValueLister* lister : listed.listers) note += "; " + std::string(lister->note);
  replaceAll(note, "\n", "\n# ");
  return note + ".";
}

// "@ID@" stays in the name here and is replaced in the final pass over the script, after these
// pieces have been inserted.
std::string listerFunction(const ValueLister& lister) { return "__@ID@_" + identifier(lister.name); }

// Bash and zsh: offer what the lister prints after a listed flag, or let the
// shell complete files after any other.
std::string bashValues(const Listed& listed) {
  // With no listed flag, every flag value falls back to the shell's file completion.
  if (listed.flags.empty()) return "        compopt -o default 2>/dev/null\n";
  std::string out;
  for (const auto& [word, lister] : listed.flags) {
    // The first listed flag opens the chain with "if" and each later one adds "elif". A branch is
    // taken only when the flag is also among the current command's value flags; the list is padded
    // with spaces so that only whole words match. Matching values are filtered by the prefix $cur,
    // escaped with %q and prefixed with $prefix.
    out += out.empty() ? "        if" : "        elif";
    out += " [[ $flag == " + word + " && \" $__@ID@_value_flags \" == *\" " + word + " \"* ]]; then\n" +
           "            local name quoted\n"
           "            while IFS= read -r name; do\n"
           "                [[ $name == \"$cur\"* ]] || continue\n"
           "                printf -v quoted '%q' \"$name\"\n"
           "                COMPREPLY+=(\"$prefix$quoted\")\n"
           "            done < <(" + listerFunction(*lister) + ")\n";
  }
  return out + "        else\n            compopt -o default 2>/dev/null\n        fi\n";
}

std::string zshValues(const Listed& listed) {
  // Same chain in zsh. The (Ie) subscript gives the index of an exact match, or 0 when the flag is
  // absent. (f) splits the lister's output at newlines.
  if (listed.flags.empty()) return "        _files\n";
  std::string out;
  for (const auto& [word, lister] : listed.flags) {
    out += out.empty() ? "        if" : "        elif";
    out += " [[ $flag == " + word + " ]] && (( ${__@ID@_value_flags[(Ie)" + word + "]} )); then\n" +
           "            local -a names\n"
           "            names=(${(f)\"$(" + listerFunction(*lister) + ")\"})\n"
           "            compadd -a names\n";
  }
  return out + "        else\n            _files\n        fi\n";
}

std::string shellListers(const Listed& listed) {
  std::string out;
  for (const ValueLister* lister : listed.listers) {
    // The lister's body is appended as it is and "}" follows at once, so the body must end with a
    // newline.
    out += listerFunction(*lister) + "() {\n" + std::string(lister->posix) + "}\n\n";
  }
  return out;
}

// One case arm per child of each node, with the child's name and aliases as alternatives, e.g.
// 'qv>get' | 'qv>g') REPLY='qv get' ;;. This maps "path>word" to the next command's path.
std::string shellChildCases(const std::vector<Node>& nodes) {
  std::string out;
  for (const Node& node : nodes) {
    for (const Command* child : node.children) {
      std::vector<std::string> patterns;
      patterns.push_back(shQuote(node.path + ">" + std::string(child->name())));
      for (const auto& alias : child->aliases) patterns.push_back(shQuote(node.path + ">" + alias));
      out += "        " + join(patterns, " | ") + ") REPLY=" + shQuote(child->commandPath()) + " ;;\n";
    }
  }
  return out;
}

// Bash and zsh share the script's frame: the child lookup, the value
// listers and the names; the per-command info and the offering of listed
// values differ. The pieces that hold @ID@ go in first so that the last
// replacements reach them too.
std::string shellScript(std::string_view frame, const Command& root, const std::vector<Node>& nodes,
                        const std::string& info, const Listed& listed, const std::string& values) {
  std::string script(frame);
  replaceAll(script, "@CHILDREN@", shellChildCases(nodes));
  replaceAll(script, "@INFO@", info);
  replaceAll(script, "@LISTERS@", shellListers(listed));
  replaceAll(script, "@VALUES@", values);
  replaceAll(script, "@NOTE@", headerNote(listed));
  replaceAll(script, "@ROOT@", shQuote(root.commandPath()));
  replaceAll(script, "@ID@", identifier(root.name()));
  replaceAll(script, "@NAME@", std::string(root.name()));
  return script;
}

}  // namespace

// Each node's info is a case arm keyed by its path. Its names and aliases lists are space-joined
// and single-quoted, and are written only when non-empty. The flags line is always written, and
// value_flags only when the node has flags that take values.
std::string bashCompletion(Command& root) {
  auto nodes = collectTree(root);
  std::string info;
  for (const Node& node : nodes) {
    std::vector<std::string> names, aliases;
    for (const Command* child : node.children) {
      names.emplace_back(child->name());
      aliases.insert(aliases.end(), child->aliases.begin(), child->aliases.end());
    }
    info += "        " + shQuote(node.path) + ")\n";
    if (!names.empty()) info += "            __@ID@_commands=" + shQuote(join(names)) + "\n";
    if (!aliases.empty()) info += "            __@ID@_aliases=" + shQuote(join(aliases)) + "\n";
    info += "            __@ID@_flags=" + shQuote(join(flagWords(node.offered))) + "\n";
    if (!node.valued.empty()) {
      info += "            __@ID@_value_flags=" + shQuote(join(flagWords(node.valued))) + "\n";
    }
    info += "            ;;\n";
  }
  const Listed listed = collectListed(nodes);
  return shellScript(scriptTemplate("bash.sh"), root, nodes, info, listed, bashValues(listed));
}

namespace {

// "name:description" entries for zsh's _describe, single-quoted.
std::string zshDescribed(std::string_view name, std::string_view description) {
  // An unescaped colon in the name would split the entry early, so "a:b" becomes 'a\:b:desc'.
  // Colons in the description are left alone, since the split happens at the first one.
  std::string entry;
  for (char c : name) {
    if (c == ':') entry.push_back('\\');
    entry.push_back(c);
  }
  entry += ":" + firstLine(description);
  return shQuote(entry);
}

}  // namespace

// The same info as for bash, but as zsh arrays of separately quoted words, with descriptions for
// command and flag names.
std::string zshCompletion(Command& root) {
  auto nodes = collectTree(root);
  std::string info;
  for (const Node& node : nodes) {
    std::vector<std::string> commands, aliases, flags, valued;
    for (const Command* child : node.children) {
      commands.push_back(zshDescribed(child->name(), child->shortText));
      for (const auto& alias : child->aliases) aliases.push_back(shQuote(alias));
    }
    for (const Flag* flag : node.offered) {
      flags.push_back(zshDescribed("--" + flag->name, flag->usage));
      if (!flag->shorthand.empty()) flags.push_back(zshDescribed("-" + flag->shorthand, flag->usage));
    }
    for (const auto& word : flagWords(node.valued)) valued.push_back(shQuote(word));
    info += "        " + shQuote(node.path) + ")\n";
    if (!commands.empty()) info += "            __@ID@_commands=(" + join(commands) + ")\n";
    if (!aliases.empty()) info += "            __@ID@_aliases=(" + join(aliases) + ")\n";
    info += "            __@ID@_flags=(" + join(flags) + ")\n";
    if (!valued.empty()) info += "            __@ID@_value_flags=(" + join(valued) + ")\n";
    info += "            ;;\n";
  }
  const Listed listed = collectListed(nodes);
  return shellScript(scriptTemplate("zsh.zsh"), root, nodes, info, listed, zshValues(listed));
}

std::string fishCompletion(Command& root) {
  auto nodes = collectTree(root);
  const Listed listed = collectListed(nodes);
  std::string id = identifier(root.name());
  std::string name(root.name());
  std::string children, valued, listers, completions;
  // Each lister becomes a fish function whose body is appended verbatim before "end", so it too
  // must end with a newline.
  for (const ValueLister* lister : listed.listers) {
    listers += "function " + listerFunction(*lister) + "\n" + std::string(lister->fish) + "end\n\n";
  }
  for (const Node& node : nodes) {
    for (const Command* child : node.children) {
      std::vector<std::string> patterns;
      patterns.push_back(fishQuote(node.path + ">" + std::string(child->name())));
      for (const auto& alias : child->aliases) patterns.push_back(fishQuote(node.path + ">" + alias));
      // Fish's case takes its alternatives as separate words, so the patterns are joined with
      // spaces and the arm echoes the next command's path.
      children += "        case " + join(patterns) + "\n            echo " + fishQuote(child->commandPath()) + "\n";
    }
    if (!node.valued.empty()) {
      // For each node that has flags taking values, the arm prints those flags one per line.
      valued += "        case " + fishQuote(node.path) + "\n            printf '%s\\n' " + join(flagWords(node.valued)) +
                "\n";
    }
    // The condition is fish-quoted around a shell-quoted path, e.g. the text __qv_is 'qv get'. The
    // " open" form of the condition gates subcommand names, while `at` gates flags.
    std::string at = fishQuote("__" + id + "_is " + shQuote(node.path));
    std::string open = fishQuote("__" + id + "_is " + shQuote(node.path) + " open");
    for (const Command* child : node.children) {
      completions += "complete -c " + name + " -f -n " + open + " -a " + fishQuote(child->name()) + " -d " +
                     fishQuote(firstLine(child->shortText)) + "\n";
    }
    for (const Flag* flag : node.offered) {
      completions += "complete -c " + name + " -n " + at + " -l " + fishQuote(flag->name);
      if (!flag->shorthand.empty()) completions += " -s " + fishQuote(flag->shorthand);
      if (takesValue(*flag)) {
        // A flag with a lister completes only from its lister's function (-x, no files). Other
        // flags that take a value get -r and keep file completion. The function's name comes from
        // the flag's own lister name; its body comes from the lister that collectListed kept under
        // that name.
        completions += flag->values ? " -x -a '(__" + id + "_" + identifier(flag->values->name) + ")'" : " -r";
      }
      completions += " -d " + fishQuote(firstLine(flag->usage)) + "\n";
    }
  }
  std::string script(scriptTemplate("fish.fish"));
  replaceAll(script, "@CHILDREN@", children);
  replaceAll(script, "@VALUED@", valued);
  replaceAll(script, "@LISTERS@", listers);
  replaceAll(script, "@COMPLETIONS@", completions);
  replaceAll(script, "@NOTE@", headerNote(listed));
  replaceAll(script, "@ROOT@", fishQuote(root.commandPath()));
  replaceAll(script, "@ID@", id);
  replaceAll(script, "@NAME@", name);
  return script;
}

namespace {

// A two-element array of a word and the first line of its description.
std::string psPair(std::string_view a, std::string_view b) {
  return "@(" + psQuote(a) + ", " + psQuote(firstLine(b)) + ")";
}

// A list of pairs; a list of one pair needs the unary comma, or PowerShell
// flattens it into the pair itself.
std::string psList(const std::vector<std::string>& pairs) {
  return pairs.size() == 1 ? "@(, " + pairs[0] + ")" : "@(" + join(pairs, ", ") + ")";
}

// The lister of a flag's values, a script block in a variable of the
// completer.
std::string psListerVariable(const ValueLister& lister) { return "$" + identifier(lister.name); }

// A listed flag's values after "--flag=": only the values the lister prints.
std::string psJoinedValues(const Listed& listed) {
  // Handles the joined form "--flag=value". Each match is offered as "flag=" plus the quoted name,
  // with the bare name as its list text. It is empty when nothing is listed, and the closing brace
  // is added only when a branch was opened.
  std::string out;
  for (const auto& [word, lister] : listed.flags) {
    out += out.empty() ? "        if" : "        } elseif";
    out += " ($flag -ceq " + psQuote(word) + " -and $valueFlags[$path] -ccontains $flag) {\n" +
           "            foreach ($name in & " + psListerVariable(*lister) + ") {\n" +
           "                if ($name.StartsWith($value)) { $results += , @(\"$flag=$(& $quote $name)\", $name) }\n"
           "            }\n";
  }
  return out.empty() ? out : out + "        }\n";
}

// After a flag that takes a value: a listed flag's values, or nothing (the
// shell's own file completion).
std::string psValues(const Listed& listed) {
  // -ceq compares case-sensitively. The final else returns nothing, which lets PowerShell complete
  // files itself.
  if (listed.flags.empty()) return "        return\n";
  std::string out;
  for (const auto& [word, lister] : listed.flags) {
    out += out.empty() ? "        if" : "        } elseif";
    out += " ($previous -ceq " + psQuote(word) + ") {\n" +
           "            foreach ($name in & " + psListerVariable(*lister) + ") {\n" +
           "                if ($name.StartsWith($WordToComplete)) { $results += , @((& $quote $name), $name) }\n"
           "            }\n";
  }
  return out + "        } else {\n            return\n        }\n";
}

}  // namespace

// Each node adds hash-table entries under its quoted path, one table per placeholder. An entry is
// written only when the node has something for it. Children keys map "path>name" and "path>alias"
// to the child's path, as the shell case arms do.
std::string powershellCompletion(Command& root) {
  auto nodes = collectTree(root);
  std::string children, commands, aliases, flags, valued;
  for (const Node& node : nodes) {
    std::string key = "        " + psQuote(node.path) + " = ";
    std::vector<std::string> commandEntries, aliasEntries, flagEntries, valuedEntries;
    for (const Command* child : node.children) {
      children += "        " + psQuote(node.path + ">" + std::string(child->name())) + " = " +
                  psQuote(child->commandPath()) + "\n";
      for (const auto& alias : child->aliases) {
        children += "        " + psQuote(node.path + ">" + alias) + " = " + psQuote(child->commandPath()) + "\n";
        aliasEntries.push_back(psQuote(alias));
      }
      commandEntries.push_back(psPair(child->name(), child->shortText));
    }
    for (const Flag* flag : node.offered) {
      flagEntries.push_back(psPair("--" + flag->name, flag->usage));
      if (!flag->shorthand.empty()) flagEntries.push_back(psPair("-" + flag->shorthand, flag->usage));
    }
    for (const auto& word : flagWords(node.valued)) valuedEntries.push_back(psQuote(word));
    // Commands and flags go through psList because a node with a single pair would otherwise
    // flatten. Aliases and value flags are plain strings and need no unary comma.
    if (!commandEntries.empty()) commands += key + psList(commandEntries) + "\n";
    if (!aliasEntries.empty()) aliases += key + "@(" + join(aliasEntries, ", ") + ")\n";
    if (!flagEntries.empty()) flags += key + psList(flagEntries) + "\n";
    if (!valuedEntries.empty()) valued += key + "@(" + join(valuedEntries, ", ") + ")\n";
  }
  const Listed listed = collectListed(nodes);
  std::string listers;
  for (const ValueLister* lister : listed.listers) {
    // Each lister's body becomes a script block held in a variable named after the lister; the
    // completer runs it with "&".
    listers += "    " + psListerVariable(*lister) + " = {\n" + std::string(lister->powershell) + "    }\n\n";
  }
  // This template has no @ID@: the PowerShell lister names come from psListerVariable and carry no
  // root identifier.
  std::string script(scriptTemplate("powershell.ps1"));
  replaceAll(script, "@CHILDREN@", children);
  replaceAll(script, "@COMMANDS@", commands);
  replaceAll(script, "@ALIASES@", aliases);
  replaceAll(script, "@FLAGS@", flags);
  replaceAll(script, "@VALUED@", valued);
  replaceAll(script, "@LISTERS@", listers);
  replaceAll(script, "@JOINED_VALUES@", psJoinedValues(listed));
  replaceAll(script, "@VALUES@", psValues(listed));
  replaceAll(script, "@NOTE@", headerNote(listed));
  replaceAll(script, "@ROOT@", psQuote(root.commandPath()));
  replaceAll(script, "@NAME@", std::string(root.name()));
  return script;
}

}  // namespace cli::detail
