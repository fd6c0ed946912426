#include "MainModule.h"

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
    return QX::GP::init(kApplicationCode, u"ASIO", QX::GP::kVersion, kCompatibility);
}

void MainModule::exit(bool initResult)
{
    if (!initResult)
        return;
    QX::GP::exit();
}

MainModule& mainModule()
{
    static MainModule module;
    return module;
}
