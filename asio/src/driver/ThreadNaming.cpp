#include "ThreadNaming.h"

#include "win/ErrorHandling.h"
#include "win/Threads.h"

#include <cstdint>

namespace
{
// The record a debugger reads from the exception's arguments.
struct tThreadNameInfo
{
    DWORD type;       // 0x1000
    const char* name; // the new name
    DWORD threadId;   // the thread named
    DWORD flags;      // 0
};
static_assert(sizeof(tThreadNameInfo) % sizeof(ULONG_PTR) == 0);
} // namespace

void nameCurrentThreadForDebugger(const char* name)
{
    const tThreadNameInfo info{0x1000, name, GetCurrentThreadId(), 0};
    // The argument words cover the record exactly: as many pointer-sized words as it holds.
    RaiseException(DEBUGGER_THREAD_NAMING_EXCEPTION, 0, sizeof info / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
}
