// Start-up and shut-down of the XML platform. The fatal-assertion reports of this unit name it
// and the fixed lines of the version contract.
#include "qx/xml/Init.h"

#include "qx/gp/Assert.h"
#include "qx/gp/Init.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

namespace QX::XML
{
namespace
{
// The report lines of the version contract.
constexpr int kAlreadyInitializedLine = 55;
constexpr int kWrongVersionLine = 113;
constexpr int kWrongBuildCodeLine = 116;
constexpr int kWrongHighWordLine = 119;

bool g_initialized = false;
} // namespace

void checkVersion(QX::GP::u32 version, QX::GP::u32 compat)
{
    if (version != kVersion)
        QX::GP::reportAssertion(__FILE__, kWrongVersionLine, nullptr);
    if ((compat & 0xFFFFu) != QX::GP::deliverableBuildCode())
        QX::GP::reportAssertion(__FILE__, kWrongBuildCodeLine, nullptr);
    if ((compat >> 16) != QX::GP::kCompatibilityHighWord)
        QX::GP::reportAssertion(__FILE__, kWrongHighWordLine, nullptr);
}

bool init(QX::GP::u32 version, QX::GP::u32 compat)
{
    if (g_initialized)
        QX::GP::reportAssertion(__FILE__, kAlreadyInitializedLine, nullptr);
    QX::GP::checkVersion(QX::GP::kVersion, 0x000F0000u | QX::GP::deliverableBuildCode());
    checkVersion(version, compat);
    try
    {
        xercesc::XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
    }
    catch (const xercesc::XMLException&)
    {
        // The parser library's own start-up errors are ignored.
    }
    g_initialized = true;
    return true;
}

void exit()
{
    if (!g_initialized)
        return;
    g_initialized = false;
    xercesc::XMLPlatformUtils::Terminate();
}

bool isInitialized()
{
    return g_initialized;
}
} // namespace QX::XML
