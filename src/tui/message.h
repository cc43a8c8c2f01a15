// What reaches the model's Update: key presses, the terminal's size, and the
// model's own application messages, which are plain records of any copyable
// type. A message is inspected by asking for its type:
//
//   if (auto* key = msg.as<tui::KeyMsg>()) { ... key->key ... }
#pragma once

#include <any>
#include <string>
#include <type_traits>
#include <utility>

namespace tui {

// One key press, by name: a printable character is the character itself
// ("q", "G", ":", " ", "é"); other keys have names such as "enter", "tab",
// "esc", "backspace", "up", "down", "left", "right", "home", "end", "pgup",
// "pgdown", "delete", "insert", "shift+tab", "f1".."f12", "ctrl+a".."ctrl+z",
// "ctrl+]" and "alt+" followed by another name.
struct KeyMsg {
  std::string key;
  // The key came as Esc and then a key ("alt+b" from ESC b). A terminal sends
  // Alt with a key that way, and Esc pressed just before a key, when both are
  // read at once, looks the same: it is Alt only where the focused view binds
  // that Alt key, and Esc then the key everywhere else.
  bool escPrefixed = false;
};

// Whether the key types text: its name is a single character that is not a
// control character.
bool IsPrintable(const KeyMsg& key);

// The terminal's size in columns and lines: once at start and after every
// resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Ends the program when it reaches the loop; it never reaches Update.
struct QuitMsg {};

class Msg {
 public:
  Msg() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Msg>>>
  Msg(T value) : value_(std::move(value)) {}  // NOLINT: any record is a message

  // An empty message is dropped by the loop (a command with nothing to say).
  bool empty() const { return !value_.has_value(); }

  template <typename T>
  const T* as() const {
    return std::any_cast<T>(&value_);
  }
  template <typename T>
  bool is() const {
    return as<T>() != nullptr;
  }

 private:
  std::any value_;
};

}  // namespace tui
