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
        // The window-system layer names its window classes after the module instance and finds
        // them by that name when it stops: the instance is cleared only after the shut-down, or
        // the classes would stay behind and the next start could not register them again.
        QX::UIA::exitAppModule();
        QX::UIA::setModuleInstance(nullptr);
        state.moduleLockCount = 0;
    }
    else if (state.moduleLockCount > 1)
    {
        --state.moduleLockCount;
    }
}
