// Where a popup the display draws itself opens (a menu of the menu bar, a sub-menu, a popup
// menu tracked at a point, the tray's menu): on the monitor of its opening point, beside what
// opened it and never over it.
#pragma once

#include "ui/Geometry.h"
#include "ui/Monitors.h"

#include <vector>

namespace qxui
{
enum class ePopupSide
{
    // Under the opener, left edges together; above it when there is no room below.
    below,
    // Right of the opener, top edges together; left of it when there is no room on the right.
    beside,
};

// The screen rectangle of a popup of width x height opened by opener (screen coordinates; an
// empty rectangle stands for a point, as for a menu tracked at the pointer). The monitor is the
// one that holds the opener's centre, else the nearest one. Across the side it opens on, the
// popup never overlaps the opener: it takes the side where it fits (the preferred one first), and
// where it fits on neither, the side with more room, running off the monitor there. Along the
// opener it lines up with the opener (below: the left edges together, or for lack of room the
// right edges; beside: the top edges, or the bottom edges) and moves back inside the monitor
// where it would still pass the monitor's far edge, but never past its near edge.
tRect placePopup(const tRect& opener, ePopupSide side, int width, int height,
                 const std::vector<tMonitor>& monitors);
} // namespace qxui
