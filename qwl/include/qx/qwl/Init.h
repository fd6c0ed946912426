// Start-up and shut-down of the widget toolkit, following the libraries' version contract.
#pragma once

#include "qx/gp/Types.h"

namespace QX::QWL
{
inline constexpr QX::GP::u32 kVersion = 0x00010000;

// A second init or a version or build-code mismatch is a fatal assertion. Makes the
// ManagerContainer; false when a start-up step failed (nothing is left started then).
bool init(QX::GP::u32 version, QX::GP::u32 compat);
// Deletes the ManagerContainer and undoes the start-up.
void exit();
bool isStarted();
// Fatal assertion unless version is the toolkit's and compat carries the deliverable's build
// code in 0x000F0000 to 0x000FFFFF.
void checkVersion(QX::GP::u32 version, QX::GP::u32 compat);

// Whether the first resource request looks for a "skin" folder; read only then.
void setSkinFolderEnabled(bool enabled);
bool isSkinFolderEnabled();
} // namespace QX::QWL
