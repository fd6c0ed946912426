// Start-up and shut-down of the foundation library, and the version contract every library of
// the system follows: a library's init takes its required version word and the caller's
// compatibility word (0x000F0000 plus the deliverable's build code); a mismatch is a fatal
// assertion at a fixed line of the library's init unit.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
inline constexpr u32 kVersion = 0x02030000;
inline constexpr u32 kCompatibilityHighWord = 0x000F;

// Four characters, the first in the most significant byte: "QXCP" in the control panel, "QxAS"
// in the ASIO driver; "????" until init stores one.
extern u32 applicationCode;

// The build code of the deliverable this copy of the libraries is linked into: 1 in the
// control-panel program (the default), 2 in the ASIO driver, which provides its own definition
// of this function.
u16 deliverableBuildCode();

// Library start-up, in the fixed order of its steps. A repeated init or a version or build-code
// mismatch is a fatal assertion; a failing step undoes the start-up and returns false.
// applicationName may be null (the maker's name "Mirolan" is used); at most 255 characters are
// kept.
bool init(u32 code, const char16_t* applicationName, u32 version, u32 compat);
// Undoes every step that was done, in reverse; safe after a partial start-up.
void exit();
bool isInitialized();
// Fatal assertion unless version is this library's and compat carries the deliverable's build
// code and the high word 0x000F.
void checkVersion(u32 version, u32 compat);

// What init learnt of the operating system.
struct tOperatingSystem
{
    int platformClass = 0; // 1 before Windows Vista, 2 Vista or later, 3 the same as WOW64
    u32 majorVersion = 0;
    u32 minorVersion = 0;
    u32 buildNumber = 0;
};
const tOperatingSystem& getOperatingSystem();

// What init learnt of the machine; nothing in the system reads it.
struct tSystemInformation
{
    char processorVendor[13] = {};
    u32 processorFamily = 0;
    u32 processorModel = 0;
    u32 processorStepping = 0;
    u32 featureFlagsEdx = 0;
    u32 featureFlagsEcx = 0;
    u32 logicalProcessors = 0;
    u32 physicalProcessors = 0;
    int languageIndex =
        0; // English 0, French 1, German 2, Japanese 3, Spanish 4, Italian 6, other 5
    char16_t computerName[16] = {};
};
const tSystemInformation& getSystemInformation();
} // namespace QX::GP
