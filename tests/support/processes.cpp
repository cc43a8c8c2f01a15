#include "support/processes.h"

#include <fstream>
#include <string>

namespace testing_support {

bool processEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<int> childrenOf(int pid) {
  const std::string id = std::to_string(pid);
  std::ifstream list("/proc/" + id + "/task/" + id + "/children");
  std::vector<int> out;
  for (int child; list >> child;) out.push_back(child);
  return out;
}

}  // namespace testing_support
