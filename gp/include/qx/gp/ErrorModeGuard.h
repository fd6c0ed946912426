// Sets the error mode for a scope and restores the previous one at its end: the thread's mode
// where the system offers SetThreadErrorMode, the process's mode otherwise.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
class ErrorModeGuard
{
public:
    explicit ErrorModeGuard(u32 mode);
    ~ErrorModeGuard();
    ErrorModeGuard(const ErrorModeGuard&) = delete;
    ErrorModeGuard& operator=(const ErrorModeGuard&) = delete;

private:
    u32 m_nPreviousMode = 0;
    u32 m_nRestore = 0;
};
} // namespace QX::GP
