// Start-up and shut-down of the widget toolkit. The fatal-assertion reports of this unit name it
// and the fixed lines of the version contract.
#include "qx/qwl/Init.h"

#include "qx/gp/Assert.h"
#include "qx/gp/Init.h"
#include "qx/gp/Region.h"
#include "qx/qwl/ManagerContainer.h"

#include <new>

namespace QX::QWL
{
namespace DETAIL
{
void setManagerContainer(ManagerContainer* container);
} // namespace DETAIL

namespace
{
// The source that the reports name (never the path of the build), and the report lines of the
// version contract.
constexpr const char* kSourceName = "src\\Init_QWL";
constexpr int kAlreadyStartedLine = 53;
constexpr int kWrongVersionLine = 104;
constexpr int kWrongBuildCodeLine = 107;
constexpr int kWrongCompatRangeLine = 110;

constexpr QX::GP::u32 kCompatLowest = 0x000F0000;
constexpr QX::GP::u32 kCompatHighest = 0x000FFFFF;

bool g_started = false;
bool g_skinFolderEnabled = false;
ManagerContainer* g_pContainer = nullptr;
} // namespace

void checkVersion(QX::GP::u32 version, QX::GP::u32 compat)
{
    if (version != kVersion)
        QX::GP::reportAssertion(kSourceName, kWrongVersionLine, nullptr);
    if ((compat & 0xFFFFu) != QX::GP::deliverableBuildCode())
        QX::GP::reportAssertion(kSourceName, kWrongBuildCodeLine, nullptr);
    if (compat < kCompatLowest || compat > kCompatHighest)
        QX::GP::reportAssertion(kSourceName, kWrongCompatRangeLine, nullptr);
}

bool init(QX::GP::u32 version, QX::GP::u32 compat)
{
    if (g_started)
        QX::GP::reportAssertion(kSourceName, kAlreadyStartedLine, nullptr);
    QX::GP::checkVersion(QX::GP::kVersion,
                         (QX::GP::kCompatibilityHighWord << 16) | QX::GP::deliverableBuildCode());
    checkVersion(version, compat);
    if (!QX::GP::initRegionPool())
        return false;
    try
    {
        g_pContainer = new ManagerContainer();
    }
    catch (const std::bad_alloc&)
    {
        QX::GP::exitRegionPool();
        return false;
    }
    DETAIL::setManagerContainer(g_pContainer);
    g_started = true;
    return true;
}

void exit()
{
    if (g_pContainer)
    {
        ManagerContainer* container = g_pContainer;
        g_pContainer = nullptr;
        DETAIL::setManagerContainer(nullptr);
        delete container;
    }
    if (g_started)
        QX::GP::exitRegionPool();
    g_started = false;
}

bool isStarted()
{
    return g_started;
}

void setSkinFolderEnabled(bool enabled)
{
    g_skinFolderEnabled = enabled;
}

bool isSkinFolderEnabled()
{
    return g_skinFolderEnabled;
}
} // namespace QX::QWL
