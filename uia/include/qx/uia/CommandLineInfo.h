// The receiver of the program's command line: Application::parseCommandLine hands it every
// argument, and parseParam sorts flags and plain parameters into shell commands, a file name and
// a printer. Deliverables derive from it for options of their own.
#pragma once

#include "qx/gp/String.h"
#include "qx/uia/Types.h"

namespace QX::UIA
{
class CommandLineInfo
{
public:
    // Bits of shellCommand.
    static constexpr u32 SHELL_REGISTER = 1;
    static constexpr u32 SHELL_UNREGISTER = 2;
    static constexpr u32 SHELL_DEFAULT = 4;
    static constexpr u32 SHELL_OPEN = 8;
    static constexpr u32 SHELL_PRINT = 16;
    static constexpr u32 SHELL_PRINT_TO = 32;

    CommandLineInfo() = default;
    virtual ~CommandLineInfo() = default;

    // Slot 0. One argument: a flag (its '-' or '/' removed) or a plain parameter; isLast for the
    // final one. False when a plain parameter has nowhere to go.
    virtual bool parseParam(const char16_t* param, bool isFlag, bool isLast);

    u32 shellCommand = SHELL_DEFAULT;
    // The command of the last flag seen; 0 when it was not recognised.
    u32 lastFlag = 0;
    QX::GP::String fileName;
    QX::GP::String printerName;
    QX::GP::String driverName;
    QX::GP::String portName;
};
} // namespace QX::UIA
