#include "cmd/root.h"

#include <iostream>

namespace cmd {

std::unique_ptr<cli::Command> newRootCommand() {
  auto root = std::make_unique<cli::Command>();
  root->use = "qv";
  root->version = std::string(Version);
  return root;
}

int Execute(int argc, char** argv) {
  auto root = newRootCommand();
  cli::Args args(argv + 1, argv + argc);
  auto status = root->execute(args, std::cout, std::cerr);
  if (!status) {
    std::cerr << status.error().message << '\n';
    return 1;
  }
  return 0;
}

}  // namespace cmd
