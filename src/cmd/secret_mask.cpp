/*
 * Shows a secret by its ends around "...", and prints "****" for one under 24 bytes or one whose
 * ends would cover all of it.
 */
#include "cmd/secret_mask.h"

namespace cmd {

namespace {
constexpr std::size_t kShortestMaskable = 24;
}  // namespace

std::string maskSecret(std::string_view secret, std::size_t head, std::size_t tail) {
  if (secret.size() < kShortestMaskable || head + tail >= secret.size()) return "****";
  std::string masked(secret.substr(0, head));
  masked += "...";
  masked += secret.substr(secret.size() - tail);
  return masked;
}

}  // namespace cmd
