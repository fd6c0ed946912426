/*
 * Produces a one-time crash report: dump files and a system-modal error box. armCrashReport stores
 * the dump kinds, the two paths and the box texts, then sets the state to armed. takeCrashReport,
 * which the unhandled-exception filter calls, moves the state from armed to taken with one
 * compare-exchange. Only the caller that wins that exchange writes dumps and shows the box; any
 * later call, or a call while unarmed, returns false and does nothing. The full dump goes to the
 * second path and the small dump to the first.
 */
#include "qx/gp/CrashReport.h"

#include "win/Files.h"
#include "win/Handles.h"
#include "win/MessageBox.h"
#include "win/MiniDump.h"
#include "win/Process.h"
#include "win/Threads.h"

#include <atomic>

namespace QX::GP
{
namespace
{
// Taken stays in place until armCrashReport or disarmCrashReport stores another state.
enum eState : u32
{
    eState_Unarmed = 0,
    eState_Armed = 1,
    eState_Taken = 2,
};

struct tSettings
{
    u32 dumpKinds = 0;
    String firstDumpPath;
    String secondDumpPath;
    String errorText;
    String errorCaption;
};

std::atomic<u32> g_state{eState_Unarmed};
// Written only while the state is not armed, read only by the one caller that took the report.
tSettings g_settings;

constexpr MINIDUMP_TYPE kSmallDump =
    static_cast<MINIDUMP_TYPE>(MiniDumpScanMemory | MiniDumpWithIndirectlyReferencedMemory);
constexpr MINIDUMP_TYPE kFullDump = static_cast<MINIDUMP_TYPE>(
    MiniDumpWithDataSegs | MiniDumpWithFullMemory | MiniDumpWithHandleData |
    MiniDumpWithUnloadedModules | MiniDumpWithProcessThreadData);
static_assert(kSmallDump == 0x50 && kFullDump == 0x127);

// Threads and modules are written (callback types 0 to 4); nothing else is asked for.
BOOL dumpCallback(PVOID, MINIDUMP_CALLBACK_INPUT* input, MINIDUMP_CALLBACK_OUTPUT*)
{
    return input && input->CallbackType <= IncludeModuleCallback ? TRUE : FALSE;
}

// CREATE_ALWAYS truncates an existing file, and share mode 0 keeps others from opening it while it
// is written. If the file cannot be opened, nothing is written and nothing is reported. Without
// exception pointers the dump has no exception stream.
void writeDump(const String& path, MINIDUMP_TYPE type, EXCEPTION_POINTERS* pointers)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    MINIDUMP_CALLBACK_INFORMATION callback{};
    callback.CallbackRoutine = &dumpCallback;
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                      pointers ? &exception : nullptr, nullptr, &callback);
    CloseHandle(file);
}
} // namespace

void armCrashReport(u32 dumpKinds, const String& firstDumpPath, const String& secondDumpPath,
                    const String& errorText, const String& errorCaption)
{
    // Dropping to unarmed first makes a concurrent takeCrashReport fail its compare-exchange while
    // g_settings is being replaced.
    g_state.store(eState_Unarmed);
    g_settings = tSettings{dumpKinds, firstDumpPath, secondDumpPath, errorText, errorCaption};
    g_state.store(eState_Armed);
}

void disarmCrashReport()
{
    g_state.store(eState_Unarmed);
}

u32 getCrashReportState()
{
    return g_state.load();
}

namespace DETAIL
{
// Returns true only to the caller that moved the state from armed to taken. A second crash on
// another thread then gets false and skips both dumps and the box.
bool takeCrashReport(EXCEPTION_POINTERS* pointers)
{
    u32 expected = eState_Armed;
    if (!g_state.compare_exchange_strong(expected, eState_Taken))
        return false;
    // Whether the dumps could be written is not looked at: the box comes either way.
    if (g_settings.dumpKinds & eCrashDumpKind_Full)
        writeDump(g_settings.secondDumpPath, kFullDump, pointers);
    // When both kinds are set, the full dump is written before the small one.
    if (g_settings.dumpKinds & eCrashDumpKind_Small)
        writeDump(g_settings.firstDumpPath, kSmallDump, pointers);
    // The box blocks the crashing thread until it is dismissed. The report counts as taken even if
    // no dump was written.
    MessageBoxW(nullptr, g_settings.errorText.c_str(), g_settings.errorCaption.c_str(),
                MB_SYSTEMMODAL | MB_ICONERROR);
    return true;
}
} // namespace DETAIL
} // namespace QX::GP
