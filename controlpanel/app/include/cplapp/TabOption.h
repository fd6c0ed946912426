// The program's one command-line option: "tab=" after a '-' or '/' names the tab the window opens
// on ("settings" or "diagnostics", in any letter case; the views lower-case it).
#pragma once

#include "qx/gp/String.h"

namespace ControlPanelCommandLine
{
// What the program's command-line receiver does with one argument, its leading '-' or '/'
// already removed (isFlag). A plain parameter answers false and is ignored. A flag whose first
// four characters are "tab=" (case-sensitive) stores the rest in tabName; every flag answers
// true.
bool parseParam(const char16_t* param, bool isFlag, bool isLast, QX::GP::String& tabName);
} // namespace ControlPanelCommandLine
