// A single-line text input: a prompt, the typed text and a cursor, edited
// with the usual line-editing keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/command.h"
#include "tui/message.h"
#include "tui/style.h"

namespace tui {

class TextInput {
 public:
  void SetPrompt(std::string prompt) { prompt_ = std::move(prompt); }
  void SetPromptStyle(Style style) { promptStyle_ = std::move(style); }
  // At most this many characters (0: no limit); longer input is ignored.
  void SetCharLimit(int limit) { charLimit_ = limit; }
  // The columns the text may take (0: as many as it needs); a longer text
  // scrolls to keep the cursor in sight.
  void SetWidth(int width) { width_ = width; }

  // Only a focused input takes keys and shows its cursor.
  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }

  // Empties the text and puts the cursor at the start.
  void Reset();
  std::string Value() const;
  // Sets the text (cut to the limit) and puts the cursor at its end.
  void SetValue(std::string_view value);
  int Position() const { return pos_; }
  void SetCursor(int pos);
  void CursorStart() { SetCursor(0); }
  void CursorEnd() { SetCursor(static_cast<int>(chars_.size())); }

  // Printable keys insert; left/right, home/end, ctrl+a/e/b/f, alt+b/f and
  // ctrl+left/right move; backspace, delete, ctrl+h/d/w/u/k, alt+backspace
  // delete.
  Cmd Update(const Msg& msg);
  // Whether Update binds this key with Alt (alt+left/right/b/f/backspace).
  static bool BindsAlt(std::string_view key);
  std::string View() const;

 private:
  void insert(const std::string& ch);
  int wordStartBefore(int pos) const;
  int wordEndAfter(int pos) const;

  std::string prompt_ = "> ";
  Style promptStyle_;
  int charLimit_ = 0;
  int width_ = 0;
  bool focused_ = false;
  std::vector<std::string> chars_;  // one character each
  int pos_ = 0;
};

}  // namespace tui
