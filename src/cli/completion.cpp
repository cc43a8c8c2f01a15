// Completion scripts, written out from the tree so that completing needs no
// run of qv: the shell walks the words typed so far the way the parser
// does (names and aliases select subcommands; flags and the values they own
// are skipped) and offers what the command reached accepts.
#include <algorithm>
#include <cctype>

#include "cli/internal.h"

namespace cli::detail {
namespace {

struct Node {
  std::string path;  // "qv get task": the key every script looks commands up by
  const Command* command;
  std::vector<const Command*> children;  // by name
  std::vector<const Flag*> offered;      // flags to offer: visible and not hidden, by name
  std::vector<const Flag*> valued;       // every flag that owns a value, hidden ones too
};

void collect(Command& command, std::vector<Node>& nodes) {
  command.initDefaultFlags();
  Node node{command.commandPath(), &command, sortedChildren(command), {}, {}};
  // "help" takes command names: after it, the words walk the tree again.
  Command* parent = command.parent();
  if (parent != nullptr && parent->parent() == nullptr && command.name() == "help" && !command.hasSubCommands()) {
    node.children = sortedChildren(*parent);
    std::erase(node.children, &command);
  }
  for (Flag* flag : visibleFlags(command)) {
    if (!flag->hidden) node.offered.push_back(flag);
    if (takesValue(*flag)) node.valued.push_back(flag);
  }
  std::stable_sort(node.offered.begin(), node.offered.end(),
                   [](const Flag* a, const Flag* b) { return a->name < b->name; });
  nodes.push_back(std::move(node));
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
  for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return out;
}

// A POSIX-shell (and fish) single-quoted word.
std::string shQuote(std::string_view text) {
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
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

std::string psQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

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
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The reader of context names shared by bash and zsh: the items of the
// top-level `contexts:` list, each opening with "- name: <name>". The "#"
// of a trailing comment is escaped because zsh's completion system runs with
// extended globbing, where a bare "#" repeats what stands before it; quotes
// and backslashes come from variables because the two shells read them
// differently inside a substitution.
constexpr std::string_view kShellContexts = R"SH(__@ID@_contexts() {
    local file="$HOME/.config/qv/config.yaml" line name in_contexts=0 q="'" dq='"' bs='\'
    [[ -r $file ]] || return 0
    while IFS= read -r line || [[ -n $line ]]; do
        line="${line%$'\r'}"
        case "$line" in
            contexts:*) in_contexts=1; continue ;;
            '' | ' '* | $'\t'* | '-'* | '#'*) ;;
            *) in_contexts=0; continue ;;
        esac
        (( in_contexts )) || continue
        line="${line#"${line%%[![:space:]]*}"}"
        case "$line" in
            '- name:'*) name="${line#- name:}" ;;
            'name:'*) name="${line#name:}" ;;
            *) continue ;;
        esac
        name="${name#"${name%%[![:space:]]*}"}"
        case "$name" in
            \"*)
                name="${name#\"}"; name="${name%\"*}"
                name="${name//"$bs$dq"/$dq}"; name="${name//"$bs$bs"/$bs}" ;;
            \'*)
                name="${name#\'}"; name="${name%\'*}"
                name="${name//"$q$q"/$q}" ;;
            *)
                name="${name%%[[:space:]]\#*}"
                name="${name%"${name##*[![:space:]]}"}" ;;
        esac
        [[ -n $name ]] && printf '%s\n' "$name"
    done < "$file"
}
)SH";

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

// Bash and zsh share the script's frame: the child lookup, the context
// reader and the names; only the per-command info differs. The pieces that
// hold @ID@ go in first so that the last replacements reach them too.
std::string shellScript(std::string_view frame, const Command& root, const std::vector<Node>& nodes,
                        const std::string& info) {
  std::string script(frame);
  replaceAll(script, "@CHILDREN@", shellChildCases(nodes));
  replaceAll(script, "@INFO@", info);
  replaceAll(script, "@CONTEXTS@", kShellContexts);
  replaceAll(script, "@ROOT@", shQuote(root.commandPath()));
  replaceAll(script, "@ID@", identifier(root.name()));
  replaceAll(script, "@NAME@", std::string(root.name()));
  return script;
}

constexpr std::string_view kBash = R"SH(# bash completion for @NAME@
#
# Generated by "@NAME@ completion bash". Commands, aliases and flags are
# written into the script; the names offered for --context are read from
# ~/.config/qv/config.yaml each time.

# Sets REPLY to the command that word $2 selects under command $1.
__@ID@_child() {
    case "$1>$2" in
@CHILDREN@        *) return 1 ;;
    esac
}

# Sets what command $1 offers: subcommand names, their aliases, flags, and
# the flags that take a value.
__@ID@_info() {
    __@ID@_commands='' __@ID@_aliases='' __@ID@_flags='' __@ID@_value_flags=''
    case "$1" in
@INFO@    esac
}

@CONTEXTS@
_@ID@() {
    local cur="${COMP_WORDS[COMP_CWORD]}" prev='' cmd_path=@ROOT@ word i walking=1 REPLY
    local __@ID@_commands __@ID@_aliases __@ID@_flags __@ID@_value_flags
    (( COMP_CWORD > 0 )) && prev="${COMP_WORDS[COMP_CWORD-1]}"
    COMPREPLY=()

    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        __@ID@_info "$cmd_path"
        case "$word" in
            --) walking=0; break ;;
            -) ;;
            =) i=$((i + 1)) ;;
            -*=*) ;;
            -?*)
                if [[ " $__@ID@_value_flags " == *" $word "* ]]; then
                    if [[ ${COMP_WORDS[i+1]-} == = ]]; then i=$((i + 2)); else i=$((i + 1)); fi
                fi ;;
            *)
                (( walking )) || continue
                if __@ID@_child "$cmd_path" "$word"; then cmd_path="$REPLY"; else walking=0; fi ;;
        esac
    done
    __@ID@_info "$cmd_path"

    # A flag's value: "--flag value", "--flag=value" (split at "=" by bash
    # or not).
    local flag='' prefix=''
    if [[ $cur == = ]]; then
        flag="$prev" cur=''
    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then
        flag="${COMP_WORDS[COMP_CWORD-2]}"
    elif [[ $cur == --*=* ]]; then
        flag="${cur%%=*}" prefix="${cur%%=*}=" cur="${cur#*=}"
    elif [[ $prev == -?* && " $__@ID@_value_flags " == *" $prev "* ]]; then
        flag="$prev"
    fi
    if [[ -n $flag ]]; then
        if [[ $flag == --context && " $__@ID@_value_flags " == *" --context "* ]]; then
            local name quoted
            while IFS= read -r name; do
                [[ $name == "$cur"* ]] || continue
                printf -v quoted '%q' "$name"
                COMPREPLY+=("$prefix$quoted")
            done < <(__@ID@_contexts)
        else
            compopt -o default 2>/dev/null
        fi
        return 0
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$__@ID@_flags" -- "$cur"))
        return 0
    fi
    if (( walking )) && [[ -n $__@ID@_commands ]]; then
        COMPREPLY=($(compgen -W "$__@ID@_commands" -- "$cur"))
        if (( ${#COMPREPLY[@]} == 0 )); then
            COMPREPLY=($(compgen -W "$__@ID@_aliases" -- "$cur"))
        fi
        return 0
    fi
    compopt -o default 2>/dev/null
    return 0
}

complete -F _@ID@ @NAME@
)SH";

}  // namespace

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
  return shellScript(kBash, root, nodes, info);
}

namespace {

// "name:description" entries for zsh's _describe, single-quoted.
std::string zshDescribed(std::string_view name, std::string_view description) {
  std::string entry;
  for (char c : name) {
    if (c == ':') entry.push_back('\\');
    entry.push_back(c);
  }
  entry += ":" + firstLine(description);
  return shQuote(entry);
}

constexpr std::string_view kZsh = R"SH(#compdef @NAME@
# zsh completion for @NAME@
#
# Generated by "@NAME@ completion zsh". Commands, aliases and flags are
# written into the script; the names offered for --context are read from
# ~/.config/qv/config.yaml each time.

# Sets REPLY to the command that word $2 selects under command $1.
__@ID@_child() {
    case "$1>$2" in
@CHILDREN@        *) return 1 ;;
    esac
}

# Fills what command $1 offers: subcommands and flags with descriptions,
# aliases, and the flags that take a value.
__@ID@_info() {
    __@ID@_commands=() __@ID@_aliases=() __@ID@_flags=() __@ID@_value_flags=()
    case "$1" in
@INFO@    esac
}

@CONTEXTS@
_@ID@() {
    local cmd_path=@ROOT@ word i walking=1 REPLY
    local -a __@ID@_commands __@ID@_aliases __@ID@_flags __@ID@_value_flags

    for (( i = 2; i < CURRENT; i++ )); do
        word="${words[i]}"
        __@ID@_info "$cmd_path"
        case "$word" in
            --) walking=0; break ;;
            -) ;;
            -*=*) ;;
            -?*) (( ${__@ID@_value_flags[(Ie)$word]} )) && i=$((i + 1)) ;;
            *)
                (( walking )) || continue
                if __@ID@_child "$cmd_path" "$word"; then cmd_path="$REPLY"; else walking=0; fi ;;
        esac
    done
    __@ID@_info "$cmd_path"

    local cur="${words[CURRENT]}" prev="${words[CURRENT-1]}" flag=''
    if [[ $cur == --*=* ]]; then
        flag="${cur%%=*}"
        compset -P '*='
    elif (( ${__@ID@_value_flags[(Ie)$prev]} )); then
        flag="$prev"
    fi
    if [[ -n $flag ]]; then
        if [[ $flag == --context ]] && (( ${__@ID@_value_flags[(Ie)--context]} )); then
            local -a names
            names=(${(f)"$(__@ID@_contexts)"})
            compadd -a names
        else
            _files
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        _describe -t flags 'flag' __@ID@_flags
        return
    fi
    if (( walking )) && (( ${#__@ID@_commands} )); then
        _describe -t commands 'command' __@ID@_commands || compadd -a __@ID@_aliases
        return
    fi
    _files
}

if [ "$funcstack[1]" = "_@ID@" ]; then
    _@ID@ "$@"
else
    compdef _@ID@ @NAME@
fi
)SH";

}  // namespace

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
  return shellScript(kZsh, root, nodes, info);
}

namespace {

constexpr std::string_view kFish = R"SH(# fish completion for @NAME@
#
# Generated by "@NAME@ completion fish". Commands, aliases and flags are
# written into the script; the names offered for --context are read from
# ~/.config/qv/config.yaml each time.

# Prints the command that word $argv[2] selects under command $argv[1].
function __@ID@_child
    switch "$argv[1]>$argv[2]"
@CHILDREN@        case '*'
            return 1
    end
end

# Prints the flags of command $argv[1] that take a value.
function __@ID@_value_flags
    switch "$argv[1]"
@VALUED@    end
end

# Prints "open" or "done" (whether a subcommand may still follow), then the
# command the words typed so far have reached.
function __@ID@_state
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l cmd_path @ROOT@
    set -l state open
    set -l skip 0
    for tok in $tokens
        if test $skip -eq 1
            set skip 0
            continue
        end
        switch $tok
            case '--'
                set state done
                break
            case '-' '-*=*'
                continue
            case '-?*'
                if contains -- $tok (__@ID@_value_flags $cmd_path)
                    set skip 1
                end
                continue
        end
        test $state = open; or continue
        set -l child (__@ID@_child $cmd_path $tok)
        if test -n "$child"
            set cmd_path $child
        else
            set state done
        end
    end
    echo $state
    echo $cmd_path
end

# True when the words typed so far reached command $argv[1] (and, with a
# second argument, a subcommand may still follow).
function __@ID@_is
    set -l state (__@ID@_state)
    test "$state[2]" = "$argv[1]"; or return 1
    test (count $argv) -lt 2; or test "$state[1]" = open
end

function __@ID@_contexts
    set -l file ~/.config/qv/config.yaml
    test -r $file; or return 0
    set -l in_contexts 0
    for line in (cat -- $file)
        set line (string replace -r '\r$' '' -- $line)
        if string match -qr '^contexts:' -- $line
            set in_contexts 1
            continue
        end
        if string match -qr '^[^\s#-]' -- $line
            set in_contexts 0
            continue
        end
        test $in_contexts -eq 1; or continue
        set -l m (string match -r '^\s*(?:-\s+)?name:\s*(.*)$' -- $line); or continue
        set -l name "$m[2]"
        switch $name
            case '"*'
                set name (string replace -r '^"(.*)".*$' '$1' -- $name)
                set name (string replace -a '\\"' '"' -- $name)
                set name (string replace -a '\\\\' '\\' -- $name)
            case "'*"
                set name (string replace -r "^'(.*)'.*\$" '$1' -- $name)
                set name (string replace -a "''" "'" -- $name)
            case '*'
                set name (string replace -r '\s+#.*$' '' -- $name | string trim)
        end
        test -n "$name"; and echo $name
    end
end

@COMPLETIONS@)SH";

}  // namespace

std::string fishCompletion(Command& root) {
  auto nodes = collectTree(root);
  std::string id = identifier(root.name());
  std::string name(root.name());
  std::string children, valued, completions;
  for (const Node& node : nodes) {
    for (const Command* child : node.children) {
      std::vector<std::string> patterns;
      patterns.push_back(fishQuote(node.path + ">" + std::string(child->name())));
      for (const auto& alias : child->aliases) patterns.push_back(fishQuote(node.path + ">" + alias));
      children += "        case " + join(patterns) + "\n            echo " + fishQuote(child->commandPath()) + "\n";
    }
    if (!node.valued.empty()) {
      valued += "        case " + fishQuote(node.path) + "\n            printf '%s\\n' " + join(flagWords(node.valued)) +
                "\n";
    }
    std::string at = fishQuote("__" + id + "_is " + shQuote(node.path));
    std::string open = fishQuote("__" + id + "_is " + shQuote(node.path) + " open");
    for (const Command* child : node.children) {
      completions += "complete -c " + name + " -f -n " + open + " -a " + fishQuote(child->name()) + " -d " +
                     fishQuote(firstLine(child->shortText)) + "\n";
    }
    for (const Flag* flag : node.offered) {
      completions += "complete -c " + name + " -n " + at + " -l " + fishQuote(flag->name);
      if (!flag->shorthand.empty()) completions += " -s " + fishQuote(flag->shorthand);
      if (takesValue(*flag)) completions += flag->name == "context" ? " -x -a '(__" + id + "_contexts)'" : " -r";
      completions += " -d " + fishQuote(firstLine(flag->usage)) + "\n";
    }
  }
  std::string script(kFish);
  replaceAll(script, "@CHILDREN@", children);
  replaceAll(script, "@VALUED@", valued);
  replaceAll(script, "@COMPLETIONS@", completions);
  replaceAll(script, "@ROOT@", fishQuote(root.commandPath()));
  replaceAll(script, "@ID@", id);
  replaceAll(script, "@NAME@", name);
  return script;
}

namespace {

constexpr std::string_view kPowershell = R"SH(# powershell completion for @NAME@
#
# Generated by "@NAME@ completion powershell". Commands, aliases and flags
# are written into the script; the names offered for --context are read from
# ~/.config/qv/config.yaml each time.

Register-ArgumentCompleter -Native -CommandName @ROOT@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # "<command>><word>" to the command the word selects.
    $children = @{
@CHILDREN@    }
    # Subcommands (name, description) of each command.
    $commands = @{
@COMMANDS@    }
    $aliases = @{
@ALIASES@    }
    # Flags (flag, description) each command offers.
    $flags = @{
@FLAGS@    }
    # Flags that take a value, hidden ones too.
    $valueFlags = @{
@VALUED@    }

    $contexts = {
        $file = Join-Path $HOME '.config/qv/config.yaml'
        if (-not (Test-Path -LiteralPath $file)) { return }
        $inContexts = $false
        foreach ($line in Get-Content -LiteralPath $file) {
            if ($line -match '^contexts:') { $inContexts = $true; continue }
            if ($line -match '^[^\s#-]') { $inContexts = $false; continue }
            if (-not $inContexts) { continue }
            if ($line -match '^\s*(?:-\s+)?name:\s*(.*)$') {
                $name = $Matches[1]
                if ($name -match '^"(.*)"') { $name = $Matches[1] -replace '\\(["\\])', '$1' }
                elseif ($name -match "^'(.*)'") { $name = $Matches[1] -replace "''", "'" }
                else { $name = ($name -replace '\s+#.*$', '').Trim() }
                if ($name) { $name }
            }
        }
    }

    $words = @()
    foreach ($element in $CommandAst.CommandElements) {
        if ($element.Extent.EndOffset -le $CursorPosition) { $words += $element.Extent.Text }
    }
    if ($WordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -First ($words.Count - 1))
    }

    $path = @ROOT@
    $walking = $true
    $skip = $false
    for ($i = 1; $i -lt $words.Count; $i++) {
        $word = $words[$i]
        if ($skip) { $skip = $false; continue }
        if ($word -eq '--') { $walking = $false; break }
        if ($word -eq '-' -or $word -like '-*=*') { continue }
        if ($word.StartsWith('-')) {
            if ($valueFlags[$path] -ccontains $word) { $skip = $true }
            continue
        }
        if (-not $walking) { continue }
        $next = $children["$path>$word"]
        if ($next) { $path = $next } else { $walking = $false }
    }
    $previous = if ($words.Count -gt 0) { $words[-1] } else { '' }

    $quote = { param($text) if ($text -match "[\s'`"]") { "'" + ($text -replace "'", "''") + "'" } else { $text } }
    $results = @()
    if ($WordToComplete -like '--*=*') {
        $flag, $value = $WordToComplete -split '=', 2
        if ($flag -ceq '--context' -and $valueFlags[$path] -ccontains $flag) {
            foreach ($name in & $contexts) {
                if ($name.StartsWith($value)) { $results += , @("$flag=$(& $quote $name)", $name) }
            }
        }
    } elseif ($valueFlags[$path] -ccontains $previous) {
        if ($previous -ceq '--context') {
            foreach ($name in & $contexts) {
                if ($name.StartsWith($WordToComplete)) { $results += , @((& $quote $name), $name) }
            }
        } else {
            return
        }
    } elseif ($WordToComplete.StartsWith('-')) {
        foreach ($entry in $flags[$path]) {
            if ($entry[0].StartsWith($WordToComplete)) { $results += , $entry }
        }
    } elseif ($walking) {
        foreach ($entry in $commands[$path]) {
            if ($entry[0].StartsWith($WordToComplete)) { $results += , $entry }
        }
        if ($results.Count -eq 0) {
            foreach ($alias in $aliases[$path]) {
                if ($alias.StartsWith($WordToComplete)) { $results += , @($alias, $alias) }
            }
        }
    }
    foreach ($result in $results) {
        $tip = if ($result[1]) { $result[1] } else { $result[0] }
        [System.Management.Automation.CompletionResult]::new($result[0], $result[0], 'ParameterValue', $tip)
    }
}
)SH";

std::string psPair(std::string_view a, std::string_view b) {
  return "@(" + psQuote(a) + ", " + psQuote(firstLine(b)) + ")";
}

// A list of pairs; a list of one pair needs the unary comma, or PowerShell
// flattens it into the pair itself.
std::string psList(const std::vector<std::string>& pairs) {
  return pairs.size() == 1 ? "@(, " + pairs[0] + ")" : "@(" + join(pairs, ", ") + ")";
}

}  // namespace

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
    if (!commandEntries.empty()) commands += key + psList(commandEntries) + "\n";
    if (!aliasEntries.empty()) aliases += key + "@(" + join(aliasEntries, ", ") + ")\n";
    if (!flagEntries.empty()) flags += key + psList(flagEntries) + "\n";
    if (!valuedEntries.empty()) valued += key + "@(" + join(valuedEntries, ", ") + ")\n";
  }
  std::string script(kPowershell);
  replaceAll(script, "@CHILDREN@", children);
  replaceAll(script, "@COMMANDS@", commands);
  replaceAll(script, "@ALIASES@", aliases);
  replaceAll(script, "@FLAGS@", flags);
  replaceAll(script, "@VALUED@", valued);
  replaceAll(script, "@ROOT@", psQuote(root.commandPath()));
  replaceAll(script, "@NAME@", std::string(root.name()));
  return script;
}

}  // namespace cli::detail
