/*
 * Builds the model and passes on its construction error before the terminal is touched; otherwise
 * it runs the model on the alternate screen.
 */
#include "tui/run.h"

#include <utility>

#include "tui/model.h"
#include "tui/program.h"

namespace tui {

util::Status Run(std::string_view version, config::Selection selection) {
  auto model = New(std::string(version), std::move(selection));
  if (!model) return std::unexpected(model.error());
  return RunModel(*model, {.altScreen = true});
}

}  // namespace tui
