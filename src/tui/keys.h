// Turns the bytes a terminal sends into key messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/message.h"

namespace tui {

// Keys are decoded as bytes arrive. An escape sequence may arrive split over
// two reads, so an incomplete one at the end of the input is kept until more
// bytes come, or until the caller decides that none will (Flush): a lone ESC
// is then the Esc key. Sequences the decoder does not know are swallowed
// whole rather than typed as text.
class KeyDecoder {
 public:
  std::vector<KeyMsg> Feed(std::string_view bytes);
  // The keys of what is pending, taken as complete.
  std::vector<KeyMsg> Flush();
  // Whether bytes wait for more (Flush after a short pause).
  bool Pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace tui
