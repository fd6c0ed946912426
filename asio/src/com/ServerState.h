// What the server keeps once per loaded library: its module instance and its three counts.
#pragma once

#include "win/Types.h"

#include <atomic>

struct tServerState
{
    // Set by the library's entry when it is loaded, cleared when it is unloaded.
    HINSTANCE moduleInstance = nullptr;
    // Plain integers: the server is apartment-threaded, so these change on one thread at a time.
    int moduleLockCount = 0;
    int serverLockCount = 0;
    // Objects live on any thread: one count per CUnknown.
    std::atomic<int> liveObjectCount{0};
};

tServerState& serverState();
