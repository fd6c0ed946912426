/*
 * Clears and reads the engine's error counters one interlocked word at a time.
 */
#include "StatusCounters.h"

void StatusCounters::reset(ULONG flags)
{
    if (flags == 0)
    {
        flags = STATISTICS_ALL_COUNTERS;
    }
    // Each bit is tested on its own; bits that name no counter are ignored.
    if ((flags & STATISTICS_INPUT_ERRORS) != 0)
    {
        InterlockedExchange(&m_nInputErrors, 0u);
    }
    if ((flags & STATISTICS_OUTPUT_ERRORS) != 0)
    {
        InterlockedExchange(&m_nOutputErrors, 0u);
    }
    if ((flags & STATISTICS_STREAM_ERRORS) != 0)
    {
        InterlockedExchange(&m_nStreamErrors, 0u);
    }
    if ((flags & STATISTICS_CLIENT_UNDERRUNS) != 0)
    {
        InterlockedExchange(&m_nClientUnderruns, 0u);
    }
}

void StatusCounters::fill(tDriverStatus& status) const
{
    // Each counter is read separately, so the four values need not come from one instant.
    status.inputErrors = inputErrors();
    status.outputErrors = outputErrors();
    status.streamErrors = streamErrors();
    status.clientUnderruns = clientUnderruns();
}
