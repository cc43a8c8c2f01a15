/*
 * Translates the service's key names into the bytes a terminal receives for those keys.
 */
#include "daemon/keys.h"

#include <array>
#include <utility>

namespace qvdaemon {
namespace {

// Read-only from start-up on; looked up from any thread.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> keyCodes{{
    {"arrow_up", "\x1b[A"},
    {"arrow_down", "\x1b[B"},
    {"arrow_right", "\x1b[C"},
    {"arrow_left", "\x1b[D"},
    {"enter", "\r"},
    {"tab", "\t"},
    {"escape", "\x1b"},
    {"backspace", "\x7f"},
    {"delete", "\x1b[3~"},
    {"home", "\x1b[H"},
    {"end", "\x1b[F"},
    {"page_up", "\x1b[5~"},
    {"page_down", "\x1b[6~"},
    {"ctrl_c", "\x03"},
    {"ctrl_d", "\x04"},
    {"ctrl_z", "\x1a"},
}};

}  // namespace

// An exact, case-sensitive match against the 16 names; the first hit wins.
std::string ResolveInput(std::string_view input) {
  for (const auto& [name, bytes] : keyCodes) {
    if (name == input) return std::string(bytes);
  }
  // Anything else is typed and submitted: "ls" becomes "ls\r", "Enter" becomes "Enter\r", and
  // empty input sends a lone carriage return.
  std::string typed(input);
  typed += '\r';
  return typed;
}

}  // namespace qvdaemon
