// Reset reasons as they pile up for a client that has not read the last one yet.
#pragma once

#include <km/Nt.h>

#include <qorx4/ControlRecords.h>

// The reason a client reads after reason arrives on top of pending: reason itself, or
// RESET_REASON_ALL when a different reason was still unread.
constexpr ULONG mergeResetReason(ULONG pending, ULONG reason)
{
    return pending != RESET_REASON_NONE && pending != reason ? RESET_REASON_ALL : reason;
}

// Records reason in a client's pending word (interlocked, against a concurrent read-and-clear).
inline void postResetReason(volatile ULONG* pending, ULONG reason)
{
    ULONG seen = __atomic_load_n(pending, __ATOMIC_SEQ_CST);
    for (;;)
    {
        const ULONG merged = mergeResetReason(seen, reason);
        const ULONG before = InterlockedCompareExchange(pending, merged, seen);
        if (before == seen)
        {
            return;
        }
        seen = before;
    }
}

// Reads and clears a client's pending reason.
inline ULONG takeResetReason(volatile ULONG* pending)
{
    return InterlockedExchange(pending, 0u);
}
