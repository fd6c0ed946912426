// Start-up and shut-down of the window-system layer, following the libraries' version contract.
#pragma once

#include "qx/uia/Types.h"

namespace QX::UIA
{
inline constexpr u32 kVersion = 0x04010000;

// Checks the versions, builds the key tables, marks the font system started, registers the window
// classes, loads the cursor table and starts the async events. A failing step undoes the steps this
// call completed and answers false.
bool init(u32 interfaceVersion, u32 clientVersion);
// Undoes the start-up: the async window, the cursor table, the window classes, the font system.
void exit();
// Fatal assertion ("src\Init_UIA" line 156, 159 or 162) unless interfaceVersion is this layer's
// and clientVersion carries the deliverable's build code and the high word 0x000F.
void checkVersion(u32 interfaceVersion, u32 clientVersion);
bool isInitialized();
} // namespace QX::UIA
