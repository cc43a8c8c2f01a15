// SHA-256, from libcrypto loaded on first use (sys/library.h says why). One
// digest serves every feature: the content digest of uploads and the names
// of the files kept for a server (locks, notes), so that two features never
// name one thing two ways.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

struct evp_md_ctx_st;

namespace sys {

// The digest of bytes that arrive in pieces (a file read in blocks, a
// download), none of them kept.
class Sha256 {
 public:
  static util::Result<Sha256> Start();
  Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}
  Sha256& operator=(Sha256&&) = delete;
  ~Sha256();
  void add(std::string_view bytes);
  // Lower-case hexadecimal; the stream is spent.
  std::string finish();

 private:
  explicit Sha256(evp_md_ctx_st* ctx) : ctx_(ctx) {}
  evp_md_ctx_st* ctx_;
};

// The digest of bytes held in memory, in lower-case hexadecimal.
util::Result<std::string> Sha256Of(std::string_view bytes);

// A file name's worth of a key: the first 128 bits of its digest, in hex.
// Every file named after a server (its lock, its notes) is named this way.
util::Result<std::string> FileKey(std::string_view key);

}  // namespace sys
