// The look and the keys every table of the terminal UI shares: the list
// views, the pickers and the workspace list.
#pragma once

#include "tui/table.h"

namespace tui {

// A bold header with a rule under it, one column of padding around every
// cell, the selected row in white on the accent colour.
TableStyles defaultTableStyles();

// Only the arrows, j and k, and the control and paging keys move a table, so
// that letters stay free for the views' own commands.
TableKeyMap safeTableKeyMap();

}  // namespace tui
