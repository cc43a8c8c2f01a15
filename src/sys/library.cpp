#include "sys/library.h"

#include <dlfcn.h>

#include <string_view>

#include <fmt/format.h>

namespace sys {

util::Result<void*> LibrarySymbol(const char* soname, const char* symbol) {
  std::string_view name(soname);
  name = name.substr(0, name.find(".so"));
  // The loader counts each open and hands back the one handle, so asking
  // again costs a lookup, not a second load.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    return util::fail(fmt::format("cannot load {} ({}): {}", name, soname, why != nullptr ? why : "not found"));
  }
  void* address = dlsym(library, symbol);
  if (address == nullptr) return util::fail(fmt::format("{}: missing symbol {}", name, symbol));
  return address;
}

}  // namespace sys
