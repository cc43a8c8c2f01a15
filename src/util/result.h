// Errors are values: every fallible operation returns a Result, and each
// layer prefixes the message with what it was doing, so the user reads one
// line such as "failed to list tasks: API error: not found".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace util {

struct Error {
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// "context: cause", the one way errors gain context on their way up.
inline std::unexpected<Error> wrap(std::string_view context, const Error& cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message.size());
  message.append(context).append(": ").append(cause.message);
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace util
