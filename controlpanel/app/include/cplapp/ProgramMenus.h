// The program's menu bar: File, View and Help, with the manuals of the Help menu.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/uia/Menu.h"

#include <vector>

// Builds the bar; each manual becomes an entry of an "Open Manual" submenu at the top of the
// Help menu, named by its file name with extension, with the command of its index. The bar's
// menus belong to the caller (the application keeps the bar, the window shows it).
QX::UIA::HMenuBar buildProgramMenuBar(const std::vector<QX::GP::FilePath>& documents);
