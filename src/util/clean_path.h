// Lexical cleaning of "/"-separated paths, shared by the service addresses
// compared as servers and the remote folders uploads go to.
#pragma once

#include <string>
#include <string_view>

namespace util {

// A "/"-separated path cleaned lexically: repeated "/" and "." elements go,
// an element followed by ".." goes with it, and ".." at the root stays there.
// A relative path keeps the ".." that climb above its start; nothing left is
// ".".
std::string CleanPath(std::string_view path);

}  // namespace util
