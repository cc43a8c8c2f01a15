// Input for an agent's terminal: the service names special keys, anything
// else is text to type and submit.
#pragma once

#include <string>
#include <string_view>

namespace qvdaemon {

// The key's byte sequence when `input` is one of the key names ("enter",
// "arrow_up", "ctrl_c", ...; case-sensitive), else the text followed by a
// carriage return.
std::string ResolveInput(std::string_view input);

}  // namespace qvdaemon
