// The rings of counter growth and the diagnosis they give.
#include "cplviews/CounterHistories.h"

#include <numeric>

using QX::GP::u32;
using QX::GP::u64;

CounterHistories::CounterHistories() : m_underruns(kDepth), m_ioErrors(kDepth), m_dataErrors(kDepth)
{
}

u32 CounterHistories::ioErrorsOf(const tDriverStatus& status)
{
    return status.inputErrors + status.outputErrors;
}

u32 CounterHistories::growth(u32 current, u32 baseline)
{
    // A counter below its baseline was reset in between (by another panel's Reset or by the
    // reset that follows a latency recompute): everything it holds now is new growth. The plain
    // unsigned difference would wrap to billions and raise a false diagnosis.
    return current >= baseline ? current - baseline : current;
}

void CounterHistories::takeBaselines(const tDriverStatus& status)
{
    m_nUnderrunBaseline = status.clientUnderruns;
    m_nIOBaseline = ioErrorsOf(status);
    m_nDataBaseline = status.streamErrors;
}

void CounterHistories::push(const tDriverStatus& status)
{
    m_underruns.push_back(growth(status.clientUnderruns, m_nUnderrunBaseline));
    m_ioErrors.push_back(growth(ioErrorsOf(status), m_nIOBaseline));
    m_dataErrors.push_back(growth(status.streamErrors, m_nDataBaseline));
    takeBaselines(status);
}

u64 CounterHistories::sum(const boost::circular_buffer<u32>& ring)
{
    // In 64 bits: five large deltas must not wrap back below the limit.
    return std::accumulate(ring.begin(), ring.end(), u64{0});
}

CounterHistories::eDiagnosis CounterHistories::check() const
{
    if (sum(m_underruns) > kLimit)
        return eDiagnosis_Underruns;
    if (sum(m_ioErrors) > kLimit)
        return eDiagnosis_IOErrors;
    if (sum(m_dataErrors) > kLimit)
        return eDiagnosis_DataErrors;
    return eDiagnosis_None;
}

void CounterHistories::reset(u32 flags)
{
    if (flags & STATISTICS_CLIENT_UNDERRUNS)
    {
        m_nUnderrunBaseline = 0;
        m_underruns.clear();
    }
    if (flags & (STATISTICS_INPUT_ERRORS | STATISTICS_OUTPUT_ERRORS))
    {
        m_nIOBaseline = 0;
        m_ioErrors.clear();
    }
    if (flags & STATISTICS_STREAM_ERRORS)
    {
        m_nDataBaseline = 0;
        m_dataErrors.clear();
    }
}
