// The key state of the process, changed by the keys the display reports.
#pragma once

#include "win/Types.h"

namespace qxwin::detail
{
// Records a key going down or up (with its generic or left-hand twin, and the toggle of Caps
// Lock and Num Lock); answers whether it was down before.
bool recordKey(unsigned virtualKey, bool down);
// Whether the last release of Alt or F10 came with that key the last to go down and nothing
// pressed since (its WM_SYSKEYUP then moves the keyboard to the menu bar); the answer is taken,
// so it is given once. Taken when the release was recorded, it holds however late the window
// reads the release: an Alt pressed after it does not make it one that went alone.
bool takeMenuKeyReleasedAlone();
// A mouse press came between the keys (the program's own, or one another program took for
// itself, as a window manager's Alt+drag does): Alt or F10 let go next did not go alone.
void cancelMenuKey();
} // namespace qxwin::detail
