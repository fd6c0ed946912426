/*
 * Keeps a process-wide reply look limit, 200 microseconds at start, which setReplyLookLimit
 * changes and replyLookLimit reads. Relaxed atomics make each access whole but order it with no
 * other memory.
 */
#include "win/ReplySpin.h"

#include <atomic>

namespace qxwin
{
namespace
{
std::atomic<std::int64_t> g_lookLimitNs{200'000};
} // namespace

std::chrono::nanoseconds replyLookLimit()
{
    return std::chrono::nanoseconds(g_lookLimitNs.load(std::memory_order_relaxed));
}

void setReplyLookLimit(std::chrono::nanoseconds limit)
{
    g_lookLimitNs.store(limit.count(), std::memory_order_relaxed);
}
} // namespace qxwin
