// Shared libraries opened on first use instead of bound at start. A library
// bound at start costs every run of qv its relocations (libcrypto's alone
// were several times the rest of `qv --version`), while only a few commands
// ever call into it.
#pragma once

#include <utility>

#include "util/result.h"

namespace sys {

// The address of `symbol` in the shared library `soname`, opened the first
// time and kept open. Fails naming the library that cannot be loaded or the
// symbol it lacks.
util::Result<void*> LibrarySymbol(const char* soname, const char* symbol);

// Points `out` at `symbol` of `soname`, typed as the caller declared it.
template <typename Function>
util::Status Bind(const char* soname, const char* symbol, Function*& out) {
  auto address = LibrarySymbol(soname, symbol);
  if (!address) return std::unexpected(std::move(address.error()));
  out = reinterpret_cast<Function*>(*address);
  return {};
}

}  // namespace sys
