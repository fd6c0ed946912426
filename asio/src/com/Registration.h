// The registration workers: the entries that let hosts find and create the driver, written or
// removed for the module at a path. Results: 0, or -101 no module at that path, -102 no module
// file name (or one too long to keep), -103 no identifier text, -105 (kRegistryWriteFailed) a key
// or value could not be written or removed, or the registry could not be read to find them.
#pragma once

#include "win/ComInterfaces.h"

#include <string>

struct tRegistration
{
    CLSID clsid;
    std::u16string modulePath; // Win32 path of the server library
    std::u16string keyName;    // the driver's key under "SOFTWARE\ASIO"
    std::u16string description;
    std::u16string threadingModel;
};

inline constexpr int kRegistryWriteFailed = -105;

// Stops at the first refused write. What it leaves behind is never taken for a complete
// registration: the next call checks every class entry and rewrites what differs.
int registerServer(const tRegistration& registration);
// Removes both trees even when the first cannot go, and fails when either is left or may be (the
// registry cannot be read to tell).
int unregisterServer(const tRegistration& registration);
