/*
 * Handles the thread-naming exception by writing the given name into the per-thread comm file
 * under /proc, cut to the host's length. Any other exception code is printed to stderr and the
 * process aborts. debuggerThreadName reads that file back, so a name set through RaiseException
 * can be queried later.
 */
#include "win/ErrorHandling.h"
#include "win/Threads.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
constexpr ULONG_PTR kThreadNameType = 0x1000;
// A thread identifier of all ones in the record means the calling thread, which is resolved with
// GetCurrentThreadId.
constexpr DWORD kCallingThread = 0xFFFFFFFFu;
// The thread-naming record in words: type, name, then identifier and flags in one 64-bit word.
constexpr DWORD kThreadNameWords = 3;
// What the host keeps of a thread's name.
constexpr std::size_t kHostNameLength = 15;

std::string commPath(DWORD threadId)
{
    return "/proc/self/task/" + std::to_string(threadId) + "/comm";
}

void nameThread(const ULONG_PTR* arguments)
{
    const auto* name = reinterpret_cast<const char*>(arguments[1]);
    // Only the low 32 bits of the third word are the thread identifier; the flags in the high half
    // are dropped.
    DWORD threadId = static_cast<DWORD>(arguments[2] & 0xFFFFFFFFu);
    if (threadId == kCallingThread)
        threadId = GetCurrentThreadId();
    if (!name)
        return;
    std::ofstream comm(commPath(threadId));
    if (comm)
        comm << std::string(name).substr(0, kHostNameLength);
}
} // namespace

void RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments)
{
    // A record that fails any of these checks is treated as an unhandled exception and aborts, and
    // so does a null argument array.
    if (code == DEBUGGER_THREAD_NAMING_EXCEPTION && argumentCount == kThreadNameWords &&
        arguments && arguments[0] == kThreadNameType)
    {
        nameThread(arguments);
        return;
    }
    std::fprintf(stderr, "Unhandled exception 0x%08X\n", static_cast<unsigned>(code));
    std::abort();
}

namespace qxwin
{
std::string debuggerThreadName(DWORD threadId)
{
    std::ifstream comm(commPath(threadId));
    std::string name;
    std::getline(comm, name);
    return name;
}
} // namespace qxwin
