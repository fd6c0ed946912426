// The key state of the process, changed by the keys the display reports.
#pragma once

#include "win/Types.h"

namespace qxwin::detail
{
// Records a key going down or up (with its generic or left-hand twin, and the toggle of Caps
// Lock and Num Lock); answers whether it was down before.
bool recordKey(unsigned virtualKey, bool down);
// Whether the last key that went down was Alt or F10 and no other key went down since (its
// release then moves the keyboard to the menu bar).
bool menuKeyAlone();
// A mouse press came between the keys (the program's own, or one another program took for
// itself, as a window manager's Alt+drag does): Alt or F10 let go next did not go alone.
void cancelMenuKey();
} // namespace qxwin::detail
