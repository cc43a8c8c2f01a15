/*
 * Builds the table look shared across the UI from the styles.h palette, and a key map with few
 * letters.
 */
#include "tui/table_styles.h"

#include "tui/styles.h"

namespace tui {

TableStyles defaultTableStyles() {
  return {Style()
              .Bold(true)
              .Padding(0, 1)
              .Border(NormalBorder(), false, false, true, false)
              .BorderForeground(Color("#D9DCCF", "#383838")),
          Style().Padding(0, 1), Style().Foreground(Color("#FAFAFA")).Background(accentColor).Bold(false)};
}

// Lists follow TableKeyMap's field order; "b", "f" and space move nothing here.
TableKeyMap safeTableKeyMap() {
  return {{"up", "k"}, {"down", "j"}, {"ctrl+b"}, {"ctrl+f"}, {"ctrl+u"}, {"ctrl+d"}, {"home"}, {"end"}};
}

}  // namespace tui
