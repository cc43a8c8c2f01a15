/*
 * Computes SHA-256 through libcrypto functions looked up once, on the first stream any caller
 * starts, and shared by every stream after. Start reports a load failure; add and finish then call
 * the bound functions without checking again. Sha256Of and FileKey run one stream over bytes in
 * memory.
 */
#include "sys/sha256.h"

#include <openssl/evp.h>

#include <memory>

#include "sys/library.h"

namespace sys {
namespace {

// The digest functions of libcrypto, resolved at run time. Bound at start,
// the library's thousands of relocations cost every run of qv (`--version`
// included) several times the rest of its start-up; only a few commands
// need it.
struct Crypto {
  decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
  decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  std::string error;
};

const Crypto& crypto() {
  // A function-local static is initialised once, even across threads; a failed bind keeps its
  // message, so every later Start fails with it instead of loading again.
  static const Crypto loaded = [] {
    constexpr const char* kCrypto = "libcrypto.so.3";
    Crypto evp;
    util::Status bound = Bind(kCrypto, "EVP_MD_CTX_new", evp.ctxNew);
    if (bound) bound = Bind(kCrypto, "EVP_MD_CTX_free", evp.ctxFree);
    if (bound) bound = Bind(kCrypto, "EVP_sha256", evp.sha256);
    if (bound) bound = Bind(kCrypto, "EVP_DigestInit_ex", evp.init);
    if (bound) bound = Bind(kCrypto, "EVP_DigestUpdate", evp.update);
    if (bound) bound = Bind(kCrypto, "EVP_DigestFinal_ex", evp.final);
    if (!bound) evp.error = bound.error().message;
    return evp;
  }();
  return loaded;
}

}  // namespace

util::Result<Sha256> Sha256::Start() {
  const Crypto& evp = crypto();
  if (!evp.error.empty()) return util::fail("sha256: " + evp.error);
  EVP_MD_CTX* ctx = evp.ctxNew();
  if (ctx == nullptr) return util::fail("sha256: cannot start");
  // Wrapped before init so that its destructor frees the context when init fails.
  Sha256 stream(ctx);
  if (evp.init(ctx, evp.sha256(), nullptr) != 1) return util::fail("sha256: cannot start");
  return stream;
}

Sha256::~Sha256() {
  // A moved-from stream holds null and frees nothing.
  if (ctx_ != nullptr) crypto().ctxFree(ctx_);
}

void Sha256::add(std::string_view bytes) { crypto().update(ctx_, bytes.data(), bytes.size()); }

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto().final(ctx_, digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two characters, high nibble first: 0x3f becomes "3f", so SHA-256's 32 bytes
    // yield 64 characters.
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xF]);
  }
  return out;
}

util::Result<std::string> Sha256Of(std::string_view bytes) {
  auto stream = Sha256::Start();
  if (!stream) return std::unexpected(stream.error());
  stream->add(bytes);
  return stream->finish();
}

util::Result<std::string> FileKey(std::string_view key) {
  auto digest = Sha256Of(key);
  if (!digest) return std::unexpected(digest.error());
  // 32 hex characters hold 128 bits.
  return digest->substr(0, 32);
}

}  // namespace sys
