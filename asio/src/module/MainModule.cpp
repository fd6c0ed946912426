#include "MainModule.h"

#include "SchedulerService.h"

#include "qx/gp/Init.h"

namespace
{
// "QxAS", the first character in the high byte.
constexpr QX::GP::u32 kApplicationCode = (QX::GP::u32('Q') << 24) | (QX::GP::u32('x') << 16) |
                                         (QX::GP::u32('A') << 8) | QX::GP::u32('S');
constexpr QX::GP::u32 kCompatibility = 0x000F0002;
} // namespace

bool MainModule::init()
{
    if (!QX::GP::init(kApplicationCode, u"ASIO", QX::GP::kVersion, kCompatibility))
        return false;
    // A missing or incomplete service is no error: threads then run without joining a task.
    loadSchedulerService();
    return true;
}

void MainModule::exit(int initResult)
{
    if (!initResult)
        return;
    unloadSchedulerService();
    QX::GP::exit();
}

namespace
{
// The library's one module object, the window-system layer's singleton from the library's load.
MainModule g_mainModule;
} // namespace
