// A menu as the display shows it, taken from the stand-in's menu table when it opens.
#pragma once

#include "ui/MenuModel.h"

#include "win/Menus.h"

namespace qxwin::detail
{
// The items of the menu and of its sub-menus as they are now; empty for no menu.
qxui::tMenuModel menuModelOf(HMENU menu);
} // namespace qxwin::detail
