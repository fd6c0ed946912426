// Start-up and shut-down of the XML platform (the Xerces-C parser library), under the version
// contract of the system's libraries (see qx/gp/Init.h). Only the control-panel program starts
// it; no document is parsed.
#pragma once

#include "qx/gp/Types.h"

namespace QX::XML
{
inline constexpr QX::GP::u32 kVersion = 0x02000000;

// Reports a repeated init and mismatched words as fatal assertions; an error of the parser
// library's own initialisation is ignored. Returns true.
bool init(QX::GP::u32 version, QX::GP::u32 compat);
// Terminates the parser library when it was initialised.
void exit();
bool isInitialized();
void checkVersion(QX::GP::u32 version, QX::GP::u32 compat);
} // namespace QX::XML
