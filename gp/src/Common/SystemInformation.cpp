/*
 * Reads facts about the running system once into two file-level records and hands out references
 * to them. readSystemRecords resets both records and asks for the version record, retrying with
 * the shorter structure size. On a platform other than NT it stops there and leaves both records
 * at their defaults. Otherwise it records the version numbers, a platform class, the processor
 * identity, a language index and the computer name. Start-up runs it before the getters are used,
 * and reads a platform class of 1 as older than Vista.
 */
#include "qx/gp/Init.h"

#include "win/Handles.h"
#include "win/Locale.h"
#include "win/SystemInfo.h"

#include <cstring>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace QX::GP
{
namespace
{
tOperatingSystem g_operatingSystem;
tSystemInformation g_systemInformation;

// Only the primary language counts. Italian gives 6, and any language not listed gives 5;
// Portuguese, for example, gives 5.
int languageIndexOf(LANGID language)
{
    switch (PRIMARYLANGID(language))
    {
    case LANG_ENGLISH:
        return 0;
    case LANG_FRENCH:
        return 1;
    case LANG_GERMAN:
        return 2;
    case LANG_JAPANESE:
        return 3;
    case LANG_SPANISH:
        return 4;
    case LANG_ITALIAN:
        return 6;
    default:
        return 5;
    }
}

// CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order, which is why b, d and c are copied
// in that order. In leaf 1, EAX holds stepping in bits 0 to 3, model in bits 4 to 7 and family in
// bits 8 to 11; for example 0x306A9 gives stepping 9, model 0xA and family 6. On other
// architectures only the processor counts are set.
void readProcessor(tSystemInformation& info)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d))
    {
        std::memcpy(info.processorVendor, &b, 4);
        std::memcpy(info.processorVendor + 4, &d, 4);
        std::memcpy(info.processorVendor + 8, &c, 4);
    }
    if (__get_cpuid(1, &a, &b, &c, &d))
    {
        info.processorStepping = a & 0xF;
        info.processorModel = (a >> 4) & 0xF;
        info.processorFamily = (a >> 8) & 0xF;
        info.featureFlagsEdx = d;
        info.featureFlagsEcx = c;
    }
#endif
    // hardware_concurrency may return 0 when the count is unknown; the physical count is given the
    // same value.
    info.logicalProcessors = std::thread::hardware_concurrency();
    info.physicalProcessors = info.logicalProcessors;
}
} // namespace

// Fills both records (init step); a platform other than NT leaves them empty.
void readSystemRecords()
{
    g_operatingSystem = tOperatingSystem{};
    g_systemInformation = tSystemInformation{};
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // If the extended size is refused, the call is retried with the basic size, which leaves the
    // extended fields zero. If both calls fail, the records keep the defaults set above.
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
    {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)))
            return;
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return;
    g_operatingSystem.majorVersion = version.dwMajorVersion;
    g_operatingSystem.minorVersion = version.dwMinorVersion;
    g_operatingSystem.buildNumber = version.dwBuildNumber;
    // For example, major version 5 gives class 1, and major version 10 gives 3 in a WOW64 process
    // or 2 otherwise.
    if (version.dwMajorVersion < 6)
    {
        g_operatingSystem.platformClass = 1;
    }
    else
    {
        BOOL wow64 = FALSE;
        g_operatingSystem.platformClass =
            IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 3 : 2;
    }
    readProcessor(g_systemInformation);
    g_systemInformation.languageIndex = languageIndexOf(GetUserDefaultLangID());
    // The size is passed in characters, not bytes; on failure the name is set to an empty string.
    DWORD size = sizeof(g_systemInformation.computerName) / sizeof(char16_t);
    if (!GetComputerNameW(g_systemInformation.computerName, &size))
        g_systemInformation.computerName[0] = u'\0';
}

const tOperatingSystem& getOperatingSystem()
{
    return g_operatingSystem;
}

const tSystemInformation& getSystemInformation()
{
    return g_systemInformation;
}
} // namespace QX::GP
