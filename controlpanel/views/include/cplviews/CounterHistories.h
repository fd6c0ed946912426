// CounterHistories: how fast the driver's error counters grow. Each poll pushes the growth since
// the previous poll into a ring of the last five: A client underruns, B USB I/O errors (input +
// output), C USB data errors (stream errors). More than ten within a ring is a diagnosis.
#pragma once

#include "qx/gp/Types.h"

#include <qorx4/ControlRecords.h>

#include <boost/circular_buffer.hpp>

class CounterHistories
{
public:
    static constexpr std::size_t kDepth = 5;
    static constexpr QX::GP::u64 kLimit = 10;

    enum eDiagnosis : QX::GP::s32
    {
        eDiagnosis_None = 0,
        eDiagnosis_Underruns = 2,
        eDiagnosis_IOErrors = 3,
        eDiagnosis_DataErrors = 4,
    };

    CounterHistories();

    // The current counters become the baselines.
    void takeBaselines(const tDriverStatus& status);
    // Pushes each counter's growth since its baseline, then takes the current counters as the
    // baselines.
    void push(const tDriverStatus& status);
    // The first ring, in the order A, B, C, whose sum is above the limit.
    eDiagnosis check() const;
    // Clears the rings and zeroes the baselines of the counters the STATISTICS_* flags name.
    void reset(QX::GP::u32 flags);

    // The growth of one counter between two polls.
    static QX::GP::u32 growth(QX::GP::u32 current, QX::GP::u32 baseline);

    const boost::circular_buffer<QX::GP::u32>& underruns() const { return m_underruns; }
    const boost::circular_buffer<QX::GP::u32>& ioErrors() const { return m_ioErrors; }
    const boost::circular_buffer<QX::GP::u32>& dataErrors() const { return m_dataErrors; }

private:
    static QX::GP::u64 sum(const boost::circular_buffer<QX::GP::u32>& ring);
    static QX::GP::u32 ioErrorsOf(const tDriverStatus& status);

    boost::circular_buffer<QX::GP::u32> m_underruns;
    boost::circular_buffer<QX::GP::u32> m_ioErrors;
    boost::circular_buffer<QX::GP::u32> m_dataErrors;
    QX::GP::u32 m_nUnderrunBaseline = 0;
    QX::GP::u32 m_nIOBaseline = 0;
    QX::GP::u32 m_nDataBaseline = 0;
};
