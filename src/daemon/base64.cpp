#include "daemon/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "sys/library.h"

namespace qvdaemon {
namespace {

// libcrypto's base64 routines, resolved at run time. Bound at start, the
// library's relocations would cost every run of qv, `--version` included;
// only the daemon needs them, and its HTTP client has usually loaded the
// library by then.
constexpr const char* kCrypto = "libcrypto.so.3";

struct Codec {
  decltype(&EVP_EncodeBlock) encode = nullptr;
  decltype(&EVP_DecodeBlock) decode = nullptr;
  std::string error;
};

const Codec& codec() {
  static const Codec loaded = [] {
    Codec codec;
    util::Status bound = sys::Bind(kCrypto, "EVP_EncodeBlock", codec.encode);
    if (bound) bound = sys::Bind(kCrypto, "EVP_DecodeBlock", codec.decode);
    if (!bound) codec.error = bound.error().message;
    return codec;
  }();
  return loaded;
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool urlSafe(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::unexpected<util::Error> illegalAt(std::size_t index) {
  return util::fail(fmt::format("illegal base64 data at input byte {}", index));
}

}  // namespace

util::Result<std::string> EncodeBase64(std::string_view bytes) {
  const Codec& lib = codec();
  if (!lib.error.empty()) return util::fail(lib.error);
  // The library counts in int: large inputs go in pieces of whole 3-byte
  // groups, so the pieces' encodings join without padding between them.
  constexpr std::size_t kPiece = 3 << 20;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4 + 1);
  do {
    std::string_view piece = bytes.substr(0, kPiece);
    bytes.remove_prefix(piece.size());
    std::size_t at = out.size();
    out.resize(at + (piece.size() + 2) / 3 * 4 + 1);  // and the NUL it writes
    int n = lib.encode(reinterpret_cast<unsigned char*>(out.data() + at), bytesOf(piece), static_cast<int>(piece.size()));
    out.resize(at + static_cast<std::size_t>(n));
  } while (!bytes.empty());
  return out;
}

util::Result<std::string> DecodeBase64URL(std::string_view text) {
  if (text.size() % 4 == 1) return illegalAt(text.size() - 1);
  auto bad = std::find_if_not(text.begin(), text.end(), urlSafe);
  if (bad != text.end()) return illegalAt(static_cast<std::size_t>(bad - text.begin()));
  // The last character of an unpadded end carries bits beyond the data (4 of
  // 2 characters, 2 of 3); set, the text is not the encoding of any bytes.
  static constexpr const char* kClean[] = {nullptr, nullptr, "AQgw", "AEIMQUYcgkosw048"};
  if (std::size_t tail = text.size() % 4; tail != 0 && !std::strchr(kClean[tail], text.back())) {
    return illegalAt(text.size() - 1);
  }
  const Codec& lib = codec();
  if (!lib.error.empty()) return util::fail(lib.error);
  // libcrypto reads the standard alphabet in padded groups of four.
  std::string standard(text);
  std::replace(standard.begin(), standard.end(), '-', '+');
  std::replace(standard.begin(), standard.end(), '_', '/');
  std::size_t padding = (4 - text.size() % 4) % 4;
  standard.append(padding, '=');
  std::string out(standard.size() / 4 * 3, '\0');
  int n = lib.decode(reinterpret_cast<unsigned char*>(out.data()), bytesOf(standard), static_cast<int>(standard.size()));
  if (n < 0) return illegalAt(0);
  // It counts the bytes the padding stands for as zeros.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace qvdaemon
