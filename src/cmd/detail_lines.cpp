#include "cmd/detail_lines.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/plain_value.h"

namespace cmd {

// The keys are copied and sorted, so the order does not depend on how the object stores them. Each
// key and each formatPlainValue result passes through text() for the terminal.
void DetailLines::metadata(const api::JsonValue& metadata) const {
  if (!metadata.isObject() || metadata.empty()) return;
  const auto& object = metadata.raw();
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::ranges::sort(keys);
  out_ << "\nMetadata:\n";
  for (const std::string& key : keys) {
    out_ << "  " << text(key) << ": " << text(formatPlainValue(object.at(key))) << '\n';
  }
}

}  // namespace cmd
