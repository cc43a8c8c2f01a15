#include "tui/run.h"

namespace tui {

util::Status Run(std::string_view) {
  return util::fail("not implemented yet");
}

}  // namespace tui
