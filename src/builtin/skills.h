// The skills built into the program: instruction texts that teach an AI
// agent to use qv. They need no service; `get skills` and `describe skill`
// show them beside the service's own skills.
#pragma once

#include <span>
#include <string_view>

namespace builtin {

struct Skill {
  // UUID-shaped but not hexadecimal ("...00000000sk01"): shown, never looked up.
  std::string_view id;
  std::string_view name;  // unique within the table
  std::string_view description;
  std::string_view content;  // the markdown instructions
};

// The nine built-in skills, in listing order.
std::span<const Skill> Skills();

// The skill whose name is exactly `name` (byte for byte), or nullptr.
const Skill* FindByName(std::string_view name);

}  // namespace builtin
