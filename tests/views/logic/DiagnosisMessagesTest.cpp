// The message of each diagnosis, with the advice that depends on the USB buffer, and the
// latency test's verdict against the USB buffer's length.
#include "cplviews/DiagnosisMessages.h"

#include <gtest/gtest.h>

namespace
{
TEST(DiagnosisMessagesTest, EachDiagnosisHasItsMessage)
{
    struct tCase
    {
        int diagnosis;
        unsigned usbBufferMs;
        tInfoMessage expected;
    };
    const tCase cases[] = {
        {0, 2, {0, 0}},  {1, 4, {0, 11}}, {2, 2, {1, 7}},  {2, 3, {1, 7}},
        {2, 4, {1, 8}},  {3, 1, {1, 7}},  {3, 4, {1, 8}},  {4, 1, {1, 10}},
        {4, 4, {1, 10}}, {5, 3, {1, 12}}, {5, 4, {1, 13}}, {5, 1, {1, 12}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.diagnosis << " at " << c.usbBufferMs << " ms");
        const tInfoMessage got = diagnosisMessage(c.diagnosis, c.usbBufferMs);
        EXPECT_EQ(got.level, c.expected.level);
        EXPECT_EQ(got.id, c.expected.id);
    }
}

TEST(DiagnosisMessagesTest, LatencyAboveTheUSBBufferIsTooHigh)
{
    struct tCase
    {
        unsigned long long overallMaxUs;
        unsigned usbBufferMs;
        int expected;
    };
    const tCase cases[] = {
        {5000, 4, eDiagnosis_LatencyTooHigh}, {3999, 4, eDiagnosis_LatencyHealthy},
        {4000, 4, eDiagnosis_LatencyHealthy}, {4001, 4, eDiagnosis_LatencyTooHigh},
        {0, 1, eDiagnosis_LatencyHealthy},    {1001, 1, eDiagnosis_LatencyTooHigh},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.overallMaxUs);
        EXPECT_EQ(latencyDiagnosis(c.overallMaxUs, c.usbBufferMs), c.expected);
    }
}
} // namespace
