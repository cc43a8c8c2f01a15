/*
 * Maps a typed command line to one of the ColonCommand messages by its first word.
 */
#include "tui/colon_command.h"

#include "text/utf8.h"

namespace tui {

std::optional<ColonCommand> resolveCommand(std::string_view text) {
  std::string_view word = text;
  std::string_view argument;
  // Without a space the whole text is the word and the argument stays empty, so ":ctx" alone
  // yields an empty name.
  if (auto space = text.find(' '); space != std::string_view::npos) {
    word = text.substr(0, space);
    argument = text::TrimSpace(text.substr(space + 1));
  }
  if (word == "q" || word == "quit" || word == "exit") return quitCommand{};
  if (word == "r" || word == "refresh") return refreshMsg{};
  if (word == "ctx" || word == "context") return switchContextMsg{std::string(argument)};
  if (word == "ws" || word == "workspace") return showWorkspaceListMsg{};
  // Resource words are tried last, so the built-in words above win.
  if (auto resource = resolveResourceName(word)) return switchResourceMsg{*resource};
  return std::nullopt;
}

}  // namespace tui
