/*
 * Captures debug prints and breakpoints in a process-wide list of DebugRecord entries, read back
 * through debugLog and debugText and emptied through clearDebugLog. A breakpoint does not stop
 * execution: it appends a record flagged true with empty text and raises a counter. Echo to stderr
 * starts on only when QX_KM_DEBUG_ECHO is exactly "1", and setDebugEcho can change it later.
 */
#include "../Internal.h"

#include <km/DebugLog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace km
{
namespace
{
struct DebugState
{
    std::mutex mutex;
    std::vector<DebugRecord> records;
    size_t breaks = 0;
    bool echo = false;

    DebugState()
    {
        const char* echoSetting = std::getenv("QX_KM_DEBUG_ECHO");
        echo = echoSetting != nullptr && std::strcmp(echoSetting, "1") == 0;
    }
};

DebugState& debugState()
{
    // Built on first use, so the environment variable is read once, when the first caller arrives.
    static DebugState state;
    return state;
}
} // namespace

std::vector<DebugRecord> debugLog()
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    return state.records;
}

std::string debugText()
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    std::string text;
    for (const DebugRecord& record : state.records)
    {
        // Records are joined with no separator, and breakpoint records add nothing because their
        // text is empty.
        text += record.text;
    }
    return text;
}

size_t debugBreakCount()
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    return state.breaks;
}

void clearDebugLog()
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    state.records.clear();
    // Clearing also resets the breakpoint count, so debugBreakCount starts again from zero.
    state.breaks = 0;
}

void setDebugEcho(bool echo)
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    state.echo = echo;
}

namespace detail
{
void resetDebugLog()
{
    clearDebugLog();
}
} // namespace detail
} // namespace km

using namespace km;

ULONG vDbgPrintEx(ULONG componentId, ULONG level, PCSTR format, va_list arguments)
{
    // The kernel's debug print truncates at 512 bytes.
    char text[512];
    // Output longer than the buffer is cut to 511 characters plus the terminator before it is
    // recorded or echoed.
    std::vsnprintf(text, sizeof(text), format, arguments);
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    state.records.push_back({componentId, level, text, false});
    if (state.echo)
    {
        std::fputs(text, stderr);
    }
    return static_cast<ULONG>(STATUS_SUCCESS);
}

ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ULONG result = vDbgPrintEx(componentId, level, format, arguments);
    va_end(arguments);
    return result;
}

ULONG DbgPrint(PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // DbgPrint records component 0 at DPFLTR_ERROR_LEVEL.
    ULONG result = vDbgPrintEx(0, DPFLTR_ERROR_LEVEL, format, arguments);
    va_end(arguments);
    return result;
}

VOID DbgBreakPoint()
{
    DebugState& state = debugState();
    std::lock_guard lock(state.mutex);
    ++state.breaks;
    state.records.push_back({0, 0, std::string(), true});
    if (state.echo)
    {
        std::fputs("*** breakpoint\n", stderr);
    }
}
