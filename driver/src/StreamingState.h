// The streaming engine's state word and the two flags beside it. The word changes only by
// interlocked exchange and compare-exchange, so the completion routines, the recovery timer and
// the passive operations can race on it safely.
#pragma once

#include <km/Nt.h>

enum eStreamingState : ULONG
{
    STREAMING_IDLE = 0,
    STREAMING_STARTING = 1,
    STREAMING_RUNNING = 2,
    // Stopping, or stopped by an error (panic).
    STREAMING_STOPPING = 4,
};

class StreamingState
{
public:
    ULONG word() const { return __atomic_load_n(&m_nState, __ATOMIC_SEQ_CST); }
    // Starting or running: the cycle may use the pipes.
    bool isStartingOrRunning() const
    {
        const ULONG state = word();
        return state == STREAMING_STARTING || state == STREAMING_RUNNING;
    }
    // Sets the word to to when it holds from; returns what it held.
    ULONG compareExchange(ULONG from, ULONG to)
    {
        return InterlockedCompareExchange(&m_nState, to, from);
    }
    ULONG exchange(ULONG to) { return InterlockedExchange(&m_nState, to); }

    // Set when an error stopped streaming; cleared by start and by recovery.
    bool inPanic() const { return __atomic_load_n(&m_nPanic, __ATOMIC_SEQ_CST) != 0; }
    void setPanic(bool on) { InterlockedExchange(&m_nPanic, on ? 1u : 0u); }
    // Stops streaming with the panic flag set; the caller arms the recovery timer.
    void enterPanic()
    {
        setPanic(true);
        exchange(STREAMING_STOPPING);
    }

    // Set while the device is out of its working power state; read and written under the
    // client-list lock.
    bool suspended() const { return m_bSuspended; }
    void setSuspended(bool on) { m_bSuspended = on; }

private:
    volatile ULONG m_nState = STREAMING_IDLE;
    volatile ULONG m_nPanic = 0;
    bool m_bSuspended = false;
};
