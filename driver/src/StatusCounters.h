// The four error counters of the streaming engine, reported in tDriverStatus. Every change is
// an interlocked operation: they are counted from completion routines and DPCs and cleared from
// request handlers.
#pragma once

#include <km/Nt.h>

#include <qorx4/ControlRecords.h>

class StatusCounters
{
public:
    void countInputError() { InterlockedIncrement(&m_nInputErrors); }
    void countOutputError() { InterlockedIncrement(&m_nOutputErrors); }
    void countStreamError() { InterlockedIncrement(&m_nStreamErrors); }
    void countClientUnderrun() { InterlockedIncrement(&m_nClientUnderruns); }

    // Clears the counters the STATISTICS_* bits name; flags 0 clears all four.
    void reset(ULONG flags);

    // Copies the counters into the record's last four words.
    void fill(tDriverStatus& status) const;

    ULONG inputErrors() const { return read(m_nInputErrors); }
    ULONG outputErrors() const { return read(m_nOutputErrors); }
    ULONG streamErrors() const { return read(m_nStreamErrors); }
    ULONG clientUnderruns() const { return read(m_nClientUnderruns); }

private:
    static ULONG read(const volatile ULONG& counter)
    {
        return __atomic_load_n(&counter, __ATOMIC_RELAXED);
    }

    volatile ULONG m_nInputErrors = 0;
    volatile ULONG m_nOutputErrors = 0;
    volatile ULONG m_nStreamErrors = 0;
    volatile ULONG m_nClientUnderruns = 0;
};
