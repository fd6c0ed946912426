// The layer's table of system cursors, loaded at the layer's start-up and released at its exit.
#pragma once

#include "win/Window.h"

namespace QX::UIA
{
// Entries of the table, in its order.
enum eSystemCursor : int
{
    eSystemCursor_Arrow = 0,
    eSystemCursor_Cross = 1,
    eSystemCursor_Hand = 2,
    eSystemCursor_IBeam = 3,
    eSystemCursor_No = 4,
    eSystemCursor_SizeAll = 5,
    eSystemCursor_SizeNeSw = 6,
    eSystemCursor_SizeNs = 7,
    eSystemCursor_SizeNwSe = 8,
    eSystemCursor_SizeWe = 9,
    eSystemCursor_UpArrow = 10,
    eSystemCursor_Wait = 11,
    eSystemCursor_None = 12,
    eSystemCursor_Link = 13,
    eSystemCursor_Count = 14,
};

// Loads the fourteen system cursors; succeeds at once when the table is already loaded.
bool loadCursorTable();
// Frees the layer's own cursors added since the load and goes back one layer; nothing when the
// table is not loaded.
void releaseCursorTable();
bool isCursorTableLoaded();
// The cursor of an entry; null for entry 12, outside the table or while it is not loaded.
HCURSOR getSystemCursor(int entry);
} // namespace QX::UIA
