// Base64 as the daemon needs it: standard with padding for agent output sent
// to the service, URL-safe without padding for reading JWT payloads. The work
// is libcrypto's, loaded on first use; failing to load it is the only other
// way either can fail.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace qvdaemon {

util::Result<std::string> EncodeBase64(std::string_view bytes);

// Strict: only the URL-safe alphabet, no padding, no trailing bits set.
util::Result<std::string> DecodeBase64URL(std::string_view text);

}  // namespace qvdaemon
