// Start-up and shut-down of the foundation library. The fatal-assertion reports of this unit
// name it and the fixed lines of the version contract.
#include "qx/gp/Init.h"

#include "qx/gp/ApplicationName.h"
#include "qx/gp/Assert.h"
#include "qx/gp/CStringFunctions.h"
#include "qx/gp/ComState.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"
#include "qx/gp/FileType.h"
#include "qx/gp/Log.h"
#include "qx/gp/RegistryLock.h"
#include "qx/gp/Settings.h"
#include "qx/gp/Thread.h"
#include "qx/gp/VolumeInfo.h"

#include "win/ComInit.h"

#include <new>

namespace QX::GP
{
void readSystemRecords();

u32 applicationCode = 0x3F3F3F3Fu; // "????"

namespace
{
// The report lines of the version contract.
constexpr int kAlreadyInitializedLine = 70;
constexpr int kWrongVersionLine = 225;
constexpr int kWrongBuildCodeLine = 228;
constexpr int kWrongHighWordLine = 231;

bool g_initialized = false;
bool g_oleStarted = false;

// Step 4: each step in order; the first that fails ends the start-up.
bool startSteps()
{
    allocateThreadLocalSlot();
    readSystemRecords();
    if (!initCriticalSectionPool())
        return false;
    if (!createMainThread())
        return false;
    if (!FileTypeRegistry::registerBuiltInTypes())
        return false;
    if (deviceNotificationSwitch && !DeviceNotificationHelper::createWindow(applicationCode))
        return false;
    VolumeInfo::create();
    if (deviceNotificationSwitch)
        VolumeInfo::setListening(true);
    g_oleStarted = SUCCEEDED(OleInitialize(nullptr));
    return true;
}
} // namespace

void checkVersion(u32 version, u32 compat)
{
    if (version != kVersion)
        reportAssertion(__FILE__, kWrongVersionLine, nullptr);
    if ((compat & 0xFFFFu) != deliverableBuildCode())
        reportAssertion(__FILE__, kWrongBuildCodeLine, nullptr);
    if ((compat >> 16) != kCompatibilityHighWord)
        reportAssertion(__FILE__, kWrongHighWordLine, nullptr);
}

bool init(u32 code, const char16_t* name, u32 version, u32 compat)
{
    if (g_initialized)
        reportAssertion(__FILE__, kAlreadyInitializedLine, nullptr);
    checkVersion(version, compat);

    applicationCode = code;
    if (name)
        copyWide(applicationName, name, kApplicationNameCapacity);
    else
        copyAsciiToWide(applicationName, "Mirolan", kApplicationNameCapacity);

    bool started = false;
    try
    {
        started = startSteps();
    }
    catch (const std::bad_alloc&)
    {
        started = false;
    }
    if (!started)
    {
        exit();
        return false;
    }

    const bool olderThanVista = getOperatingSystem().platformClass == 1;
    DETAIL::setUpComState(olderThanVista); // its result does not decide the start-up
    DETAIL::createRegistryLock(olderThanVista);
    g_initialized = true;
    return true;
}

void exit()
{
    // The settings provider goes while the registry lock is still held; then the lock.
    {
        DETAIL::RegistryLockGuard guard;
        setSettingsProvider(nullptr);
    }
    DETAIL::deleteRegistryLock();
    DETAIL::tearDownComState();
    FileTypeRegistry::unregisterBuiltInTypes();
    VolumeInfo::setListening(false);
    VolumeInfo::destroy();
    DeviceNotificationHelper::destroyWindow();
    deleteMainThread();
    exitCriticalSectionPool();
    freeThreadLocalSlot();
    if (g_oleStarted)
        OleUninitialize();
    g_oleStarted = false;
    resetLogChannels();
    g_initialized = false;
}

bool isInitialized()
{
    return g_initialized;
}
} // namespace QX::GP
