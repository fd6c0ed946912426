/*
 * Records or enforces bug checks raised by the kernel emulation. In Abort mode, which is the
 * default and the state after resetBugChecks, a bug check prints a STOP line to stderr and aborts
 * the process. In Record mode it appends the code and message to a list that the query functions
 * read and clearBugChecks empties. One mutex guards both the mode and the list.
 */
#include "../Internal.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace km
{
namespace
{
std::mutex g_mutex;
BugCheckMode g_mode = BugCheckMode::Abort;
std::vector<BugCheckRecord> g_records;
} // namespace

void setBugCheckMode(BugCheckMode mode)
{
    std::lock_guard lock(g_mutex);
    g_mode = mode;
}

BugCheckMode bugCheckMode()
{
    std::lock_guard lock(g_mutex);
    return g_mode;
}

std::vector<BugCheckRecord> bugChecks()
{
    std::lock_guard lock(g_mutex);
    return g_records;
}

size_t bugCheckCount()
{
    std::lock_guard lock(g_mutex);
    return g_records.size();
}

bool bugCheckSeen(ULONG code)
{
    std::lock_guard lock(g_mutex);
    for (const BugCheckRecord& record : g_records)
    {
        if (record.code == code)
        {
            return true;
        }
    }
    return false;
}

void clearBugChecks()
{
    std::lock_guard lock(g_mutex);
    g_records.clear();
}

namespace detail
{

void bugCheck(ULONG code, const std::string& message)
{
    std::unique_lock lock(g_mutex);
    // In Record mode bugCheck returns to its caller, so callers must carry on with a failure
    // result after calling it.
    if (g_mode == BugCheckMode::Record)
    {
        g_records.push_back({code, message});
        return;
    }
    lock.unlock();
    std::fprintf(stderr, "*** STOP: 0x%08X %s\n", code, message.c_str());
    std::fflush(stderr);
    std::abort();
}

void resetBugChecks()
{
    std::lock_guard lock(g_mutex);
    g_records.clear();
    g_mode = BugCheckMode::Abort;
}

} // namespace detail
} // namespace km
