#include "ModuleLock.h"

#include "ServerState.h"

#include "qx/uia/AppModule.h"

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
    QX::UIA::setModuleInstance(state.moduleInstance);
    if (!QX::UIA::initAppModule())
    {
        QX::UIA::exitAppModule();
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
        QX::UIA::setModuleInstance(nullptr);
        QX::UIA::exitAppModule();
        state.moduleLockCount = 0;
    }
    else if (state.moduleLockCount > 1)
    {
        --state.moduleLockCount;
    }
}
