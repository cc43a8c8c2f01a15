#include "tui/run.h"

#include "tui/model.h"
#include "tui/program.h"

namespace tui {

util::Status Run(std::string_view version) {
  auto model = New(std::string(version));
  if (!model) return std::unexpected(model.error());
  return RunModel(*model, {.altScreen = true});
}

}  // namespace tui
