// How the context commands show a token or an API key: never whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cmd {

// The first `head` and last `tail` bytes of the secret around "...", enough
// to tell two credentials apart. A secret shorter than 24 bytes prints as
// "****": its pieces would give away too much of it.
std::string maskSecret(std::string_view secret, std::size_t head, std::size_t tail);

}  // namespace cmd
