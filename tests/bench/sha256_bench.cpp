// The digest the resource uploads compute, on its own, for scripts/bench:
// prints it like sha256sum does.
#include <iostream>

#include "upload/resource_upload.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sha256_bench FILE\n";
    return 2;
  }
  auto digest = upload::computeSHA256(argv[1]);
  if (!digest) {
    std::cerr << digest.error().message << "\n";
    return 1;
  }
  std::cout << *digest << "  " << argv[1] << "\n";
  return 0;
}
