#include "qx/uia/CommandLineInfo.h"

#include "win/Files.h"

#include <string_view>

namespace QX::UIA
{
namespace
{
constexpr DWORD kLongPathBuffer = 260;

// The long form of a parameter. When the platform gives none (no such path, or a form that does
// not fit the buffer and so was never written into it), the parameter is kept as given rather
// than the buffer's unwritten contents.
QX::GP::String longPathOf(const char16_t* param)
{
    char16_t buffer[kLongPathBuffer] = {};
    const DWORD length = GetLongPathNameW(param, buffer, kLongPathBuffer);
    if (length == 0 || length >= kLongPathBuffer)
        return QX::GP::String(param);
    return QX::GP::String(buffer, static_cast<int>(length));
}

u32 flagCommand(std::u16string_view flag)
{
    if (flag == u"register" || flag == u"regserver")
        return CommandLineInfo::SHELL_REGISTER;
    if (flag == u"unregister" || flag == u"unregserver")
        return CommandLineInfo::SHELL_UNREGISTER;
    if (flag == u"p")
        return CommandLineInfo::SHELL_PRINT;
    if (flag == u"pt")
        return CommandLineInfo::SHELL_PRINT_TO;
    return 0;
}
} // namespace

bool CommandLineInfo::parseParam(const char16_t* param, bool isFlag, bool isLast)
{
    const char16_t* text = param ? param : u"";
    if (isFlag)
    {
        lastFlag = flagCommand(text);
        shellCommand |= lastFlag;
    }
    else
    {
        switch (lastFlag)
        {
        case 0:
        case SHELL_DEFAULT:
        case SHELL_OPEN:
        case SHELL_PRINT:
            fileName = longPathOf(text);
            break;
        case SHELL_PRINT_TO:
            if (printerName.empty())
                printerName = longPathOf(text);
            else if (driverName.empty())
                driverName = longPathOf(text);
            else if (portName.empty())
                portName = longPathOf(text);
            else
                return false;
            break;
        default:
            return false;
        }
    }
    if (isLast && shellCommand == SHELL_DEFAULT)
        shellCommand = fileName.empty() ? 0 : SHELL_OPEN;
    return true;
}
} // namespace QX::UIA
