// Errors are values: every fallible operation returns a Result, and each
// layer prefixes the message with what it was doing, so the user reads one
// line such as "failed to list tasks: API error: not found".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace util {

struct Error {
  std::string message;
  // The status of the service's reply when the failure is one, so callers
  // can tell "not there" (404) from "could not ask" (no reply at all).
  std::optional<int> httpStatus;
  // Already shown to the user: whoever reports errors prints nothing more,
  // only the exit status tells the failure.
  bool reported = false;
  // The request went out, whole or in part, and no whole reply came back:
  // the service may have acted on it. False when nothing left this machine.
  bool unanswered = false;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that yields nothing but may fail.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// A failure the service answered with `status`.
inline std::unexpected<Error> failHTTP(int status, std::string message) {
  return std::unexpected<Error>(Error{std::move(message), status});
}

// "context: cause", the one way errors gain context on their way up; what
// the cause carries besides its text stays with it.
inline std::unexpected<Error> wrap(std::string_view context, const Error& cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.message.size());
  message.append(context).append(": ").append(cause.message);
  return std::unexpected<Error>(Error{std::move(message), cause.httpStatus, cause.reported, cause.unanswered});
}

}  // namespace util
