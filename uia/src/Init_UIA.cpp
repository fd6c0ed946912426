#include "qx/uia/Init.h"

#include "qx/uia/AsyncEvents.h"
#include "qx/uia/CursorTable.h"
#include "qx/uia/FontManager.h"
#include "qx/uia/KeyCodes.h"
#include "qx/uia/WindowClasses.h"

#include "qx/gp/Assert.h"
#include "qx/gp/Init.h"

namespace QX::UIA
{
namespace
{
constexpr const char* kSourceName = "src\\Init_UIA";
constexpr u32 kClientHighWord = 0x000F;

bool g_bInitialized = false;

// What one start-up did, so that a failure takes back only that.
struct tStartedSteps
{
    bool fontSystem = false;
    bool windowClasses = false;
    bool cursorTable = false;
    bool asyncEvents = false;
};

void undo(const tStartedSteps& steps)
{
    if (steps.asyncEvents)
        exitAsyncEvents();
    if (steps.cursorTable)
        releaseCursorTable();
    if (steps.windowClasses)
        unregisterWindowClasses();
    if (steps.fontSystem)
        stopFontSystem();
}

bool startUp(u32 interfaceVersion, u32 clientVersion, tStartedSteps& steps)
{
    QX::GP::checkVersion(QX::GP::kVersion,
                         (u32{kClientHighWord} << 16) | QX::GP::deliverableBuildCode());
    checkVersion(interfaceVersion, clientVersion);
    if (!buildKeyTables())
        return false;
    // Fails while the font system is marked started: the layer runs already.
    if (!startFontSystem())
        return false;
    steps.fontSystem = true;
    const bool classesRegistered = areWindowClassesRegistered();
    if (!registerWindowClasses())
        return false;
    steps.windowClasses = !classesRegistered;
    const bool cursorsLoaded = isCursorTableLoaded();
    if (!loadCursorTable())
        return false;
    steps.cursorTable = !cursorsLoaded;
    if (!initAsyncEvents())
        return false;
    steps.asyncEvents = true;
    return true;
}
} // namespace

bool init(u32 interfaceVersion, u32 clientVersion)
{
    // A failing start-up takes back only the steps it completed itself: a second init while the
    // layer runs must leave the running layer's window, classes, cursors and fonts alone.
    tStartedSteps steps;
    bool started = false;
    try
    {
        started = startUp(interfaceVersion, clientVersion, steps);
    }
    catch (...)
    {
        started = false;
    }
    if (!started)
    {
        undo(steps);
        return false;
    }
    g_bInitialized = true;
    return true;
}

void exit()
{
    exitAsyncEvents();
    releaseCursorTable();
    unregisterWindowClasses();
    if (isFontSystemStarted())
        stopFontSystem();
    g_bInitialized = false;
}

void checkVersion(u32 interfaceVersion, u32 clientVersion)
{
    if (interfaceVersion != kVersion)
        QX::GP::reportAssertion(kSourceName, 156, nullptr);
    if ((clientVersion & 0xFFFFu) != QX::GP::deliverableBuildCode())
        QX::GP::reportAssertion(kSourceName, 159, nullptr);
    if ((clientVersion >> 16) != kClientHighWord)
        QX::GP::reportAssertion(kSourceName, 162, nullptr);
}

bool isInitialized()
{
    return g_bInitialized;
}
} // namespace QX::UIA
