// The message of each diagnosis, with the advice that depends on the USB buffer, and the
// latency test's verdict against the USB buffer's length.
#include "cplviews/DiagnosisMessages.h"
#include "cplviews/InfoBar.h"

#include <gtest/gtest.h>

namespace
{
// The info bar's messages by what they say.
constexpr QX::GP::s32 kConnected = 0;             // "Interface connected."
constexpr QX::GP::s32 kDropoutsTryLarger = 7;     // "Audio dropouts ... Try increasing the USB ..."
constexpr QX::GP::s32 kDropoutsUnsuitable = 8;    // "Audio dropouts ... most likely not suitable"
constexpr QX::GP::s32 kConnectionError = 10;      // "USB connection error detected. ..."
constexpr QX::GP::s32 kNoProblems = 11;           // "No critical audio problems detected so far."
constexpr QX::GP::s32 kPerformanceTryLarger = 12; // "Audio performance problems ... Try ..."
constexpr QX::GP::s32 kPerformanceUnsuitable = 13; // "... most likely not suitable ..."

constexpr QX::GP::s32 kNormal = InfoBar::eLevel_Normal;
constexpr QX::GP::s32 kError = InfoBar::eLevel_Error;

TEST(DiagnosisMessagesTest, EachDiagnosisHasItsMessage)
{
    struct tCase
    {
        eDiagnosis diagnosis;
        unsigned usbBufferMs;
        tInfoMessage expected;
    };
    // Up to 3 ms the advice is the next larger USB buffer; at 4 ms there is none larger.
    const tCase cases[] = {
        {eDiagnosis_Nothing, 2, {kNormal, kConnected}},
        {eDiagnosis_LatencyHealthy, 4, {kNormal, kNoProblems}},
        {eDiagnosis_Underruns, 2, {kError, kDropoutsTryLarger}},
        {eDiagnosis_Underruns, 3, {kError, kDropoutsTryLarger}},
        {eDiagnosis_Underruns, 4, {kError, kDropoutsUnsuitable}},
        {eDiagnosis_IOErrors, 1, {kError, kDropoutsTryLarger}},
        {eDiagnosis_IOErrors, 4, {kError, kDropoutsUnsuitable}},
        {eDiagnosis_DataErrors, 1, {kError, kConnectionError}},
        {eDiagnosis_DataErrors, 4, {kError, kConnectionError}},
        {eDiagnosis_LatencyTooHigh, 3, {kError, kPerformanceTryLarger}},
        {eDiagnosis_LatencyTooHigh, 4, {kError, kPerformanceUnsuitable}},
        {eDiagnosis_LatencyTooHigh, 1, {kError, kPerformanceTryLarger}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.diagnosis << " at " << c.usbBufferMs << " ms");
        const tInfoMessage got = diagnosisMessage(c.diagnosis, c.usbBufferMs);
        EXPECT_EQ(got.level, c.expected.level);
        EXPECT_EQ(got.id, c.expected.id);
    }
}

// The names above say what the info bar's table holds under each id.
TEST(DiagnosisMessagesTest, TheNamedMessagesSayWhatTheirNamesSay)
{
    struct tCase
    {
        QX::GP::s32 id;
        const char16_t* opening;
        const char16_t* advice;
    };
    const tCase cases[] = {
        {kConnected, u"Interface connected.", u""},
        {kDropoutsTryLarger, u"Audio dropouts", u"Try increasing the USB Buffer Size"},
        {kDropoutsUnsuitable, u"Audio dropouts", u"not suitable"},
        {kConnectionError, u"USB connection error", u""},
        {kNoProblems, u"No critical audio problems", u""},
        {kPerformanceTryLarger, u"Audio performance problems",
         u"Try increasing the USB Buffer Size"},
        {kPerformanceUnsuitable, u"Audio performance problems", u"not suitable"},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.id);
        const QX::GP::String* text = InfoBar::findMessageText(c.id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->rfind(c.opening, 0), 0u);
        EXPECT_NE(text->find(c.advice), QX::GP::String::npos);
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
