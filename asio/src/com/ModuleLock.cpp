#include "ModuleLock.h"

#include "ServerState.h"

#include "../module/MainModule.h"

bool lockModule()
{
    tServerState& state = serverState();
    if (state.moduleLockCount > 0)
    {
        ++state.moduleLockCount;
        return true;
    }
    if (!state.moduleInstance)
        return false;
    if (!mainModule().init())
    {
        mainModule().exit(false);
        return false;
    }
    state.moduleLockCount = 1;
    return true;
}

void unlockModule()
{
    tServerState& state = serverState();
    if (state.moduleLockCount == 1)
    {
        mainModule().exit(true);
        state.moduleLockCount = 0;
    }
    else if (state.moduleLockCount > 1)
    {
        --state.moduleLockCount;
    }
}
