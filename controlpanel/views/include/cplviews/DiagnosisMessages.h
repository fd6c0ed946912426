// The diagnoses of the Diagnostics tab and the info-bar message each one gives.
#pragma once

#include "qx/gp/Types.h"

enum eDiagnosis : QX::GP::s32
{
    eDiagnosis_Nothing = 0,
    eDiagnosis_LatencyHealthy = 1,
    eDiagnosis_Underruns = 2,
    eDiagnosis_IOErrors = 3,
    eDiagnosis_DataErrors = 4,
    eDiagnosis_LatencyTooHigh = 5,
};

struct tInfoMessage
{
    QX::GP::s32 level;
    QX::GP::s32 id;
    friend constexpr bool operator==(const tInfoMessage&, const tInfoMessage&) = default;
};

// The largest USB buffer (ms) whose messages still advise the next higher one.
inline constexpr QX::GP::u32 kLargestAdvisableUSBBufferMs = 3;

constexpr tInfoMessage diagnosisMessage(QX::GP::s32 diagnosis, QX::GP::u32 usbBufferMs)
{
    const bool atLargest = usbBufferMs > kLargestAdvisableUSBBufferMs;
    switch (diagnosis)
    {
    case eDiagnosis_LatencyHealthy:
        return {0, 11};
    case eDiagnosis_Underruns:
    case eDiagnosis_IOErrors:
        return {1, atLargest ? 8 : 7};
    case eDiagnosis_DataErrors:
        return {1, 10};
    case eDiagnosis_LatencyTooHigh:
        return {1, atLargest ? 13 : 12};
    default:
        return {0, 0};
    }
}

// The latency test's verdict: too high when the overall maximum passes the USB buffer's length.
constexpr QX::GP::s32 latencyDiagnosis(QX::GP::u64 overallMaxUs, QX::GP::u32 usbBufferMs)
{
    return overallMaxUs > QX::GP::u64{usbBufferMs} * 1000 ? eDiagnosis_LatencyTooHigh
                                                          : eDiagnosis_LatencyHealthy;
}
