/*
 * Sets the error mode for the lifetime of a guard object and restores the earlier mode on
 * destruction. The per-thread call is used when kernel32 exports it; otherwise the process-wide
 * mode is changed.
 */
#include "qx/gp/ErrorModeGuard.h"

#include "win/ErrorMode.h"
#include "win/Modules.h"

namespace QX::GP
{
namespace
{
using tSetThreadErrorMode = BOOL (*)(DWORD, LPDWORD);

// Looked up once: older systems lack the per-thread mode.
tSetThreadErrorMode setThreadErrorMode()
{
    // A function-local static, so the lookup runs once even when several threads call it.
    static const tSetThreadErrorMode function = []() -> tSetThreadErrorMode
    {
        HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
        if (!kernel32)
            return nullptr;
        return reinterpret_cast<tSetThreadErrorMode>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetThreadErrorMode")));
    }();
    return function;
}
} // namespace

ErrorModeGuard::ErrorModeGuard(u32 mode)
{
    if (tSetThreadErrorMode set = setThreadErrorMode())
    {
        DWORD previous = 0;
        // If the per-thread call fails, the destructor restores nothing.
        m_nRestore = set(mode, &previous) ? 1 : 0;
        m_nPreviousMode = previous;
    }
    else
    {
        // SetErrorMode returns the earlier mode and reports no failure, so restoring is always
        // armed.
        m_nPreviousMode = SetErrorMode(mode);
        m_nRestore = 1;
    }
}

ErrorModeGuard::~ErrorModeGuard()
{
    if (!m_nRestore)
        return;
    if (tSetThreadErrorMode set = setThreadErrorMode())
        set(m_nPreviousMode, nullptr);
    else
        SetErrorMode(m_nPreviousMode);
}
} // namespace QX::GP
