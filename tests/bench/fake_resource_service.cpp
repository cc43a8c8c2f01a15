// The fake service's resource endpoints and storage listener as a program,
// for scripts/bench: prints the service's base URL, serves until its
// standard input closes, then prints how many resources were confirmed.
#include <iostream>
#include <string>

#include "support/resource_backend.h"

int main() {
  testing_support::ResourceBackend backend;
  std::cout << backend.url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  int confirmed = 0;
  for (const auto& resource : backend.resources()) confirmed += resource.confirmed ? 1 : 0;
  std::cout << confirmed << std::endl;
  return 0;
}
