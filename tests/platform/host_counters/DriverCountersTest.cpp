// The host adds up what the driver counted over a run however the readings go: a reading that
// times out (its handle closed and opened again on the same device), a client whose request
// clears the counters between two readings, a device unplugged and a new one plugged in. The
// scripted driver keeps the counters as the real one does: they grow, a clear sets them to zero
// and a new device starts from zero; the sum the host gives must be what they grew by in all.
#include "DriverCounters.h"

#include <ScriptedKernel.h>

#include <km/UserProcess.h>
#include <qorx4/ControlCodes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using scripted::tAnswer;

enum class eStep
{
    Count,         // the driver counts amount more of everything
    Read,          // the host reads
    ReadTimesOut,  // the host reads, and the driver does not answer
    ClientClears,  // a client's request clears every counter, sent as the host sends it
    ClientRateSet, // a client's request that may clear the counters and does not
    NewDevice,     // the device goes (the host reads and lets go of it first) and another comes
};

struct tStep
{
    eStep step;
    std::uint32_t amount = 0;
};

struct tCase
{
    const char* name;
    std::vector<tStep> steps;
};

void PrintTo(const tCase& c, std::ostream* out)
{
    *out << c.name;
}

scripted::tInterfaceClass audioClass()
{
    scripted::tInterfaceClass bytes;
    static_assert(sizeof(GUID_DEVINTERFACE_AUDIO_DRIVER) == bytes.size());
    std::memcpy(bytes.data(), &GUID_DEVINTERFACE_AUDIO_DRIVER, bytes.size());
    return bytes;
}

class DriverCountersTest : public ::testing::TestWithParam<tCase>
{
protected:
    void SetUp() override
    {
        m_kernel.answerWith(IOCTL_AUDIO_GET_STATUS,
                            [this](const scripted::tSeen&)
                            {
                                if (m_bStalled)
                                    return tAnswer::park();
                                return tAnswer::replyWith(scripted::bytesOf(m_status));
                            });
        m_kernel.answerWith(IOCTL_AUDIO_RESET_STATISTICS,
                            [this](const scripted::tSeen&)
                            {
                                m_status = tDriverStatus{};
                                return tAnswer::replyWith({});
                            });
        m_kernel.answer(IOCTL_AUDIO_SET_SAMPLE_RATE, tAnswer::replyWith({}));
        plugDevice();
    }

    void plugDevice()
    {
        m_device =
            m_kernel.plugIn(u"USB\\VID_2F1A&PID_1100", {audioClass()},
                            u"000" + std::u16string(1, static_cast<char16_t>(u'0' + m_plugged++)));
        ASSERT_GE(m_device, 0);
        m_status = tDriverStatus{};
    }

    // A client of the device sends a request through the host's counters.
    void clientSends(std::uint32_t code)
    {
        km::UserProcess client;
        std::shared_ptr<km::DeviceFile> file;
        ASSERT_EQ(client.openDevice(m_kernel.interfacePaths(m_device).front(), file),
                  STATUS_SUCCESS);
        const std::uint32_t flags = STATISTICS_ALL_COUNTERS;
        const std::shared_ptr<km::PendingIo> request = m_counters.readAround(
            [&] { return file->deviceIoControlAsync(code, &flags, sizeof flags, nullptr, 0); });
        ASSERT_TRUE(request && request->done());
        EXPECT_EQ(request->result().status, STATUS_SUCCESS);
        file->close();
    }

    void count(std::uint32_t amount)
    {
        m_status.clientUnderruns += amount;
        m_status.inputErrors += amount;
        m_status.outputErrors += amount;
        m_status.streamErrors += amount;
    }

    scripted::ScriptedKernel m_kernel;
    DriverCounters m_counters;
    int m_device = -1;
    int m_plugged = 0;
    tDriverStatus m_status{};
    bool m_bStalled = false;
};

TEST_P(DriverCountersTest, TheSumIsEverythingTheDriverCounted)
{
    std::uint64_t counted = 0;
    for (const tStep& step : GetParam().steps)
    {
        switch (step.step)
        {
        case eStep::Count:
            count(step.amount);
            counted += step.amount;
            break;
        case eStep::Read:
            m_counters.read(m_kernel.interfacePaths(m_device));
            break;
        case eStep::ReadTimesOut:
            m_bStalled = true;
            m_counters.read(m_kernel.interfacePaths(m_device));
            m_bStalled = false;
            break;
        case eStep::ClientClears:
            clientSends(IOCTL_AUDIO_RESET_STATISTICS);
            break;
        case eStep::ClientRateSet:
            clientSends(IOCTL_AUDIO_SET_SAMPLE_RATE);
            break;
        case eStep::NewDevice:
            m_counters.read(m_kernel.interfacePaths(m_device));
            m_counters.release();
            m_kernel.unplug(m_device);
            plugDevice();
            break;
        }
    }
    // Everything is read at the end, as the host does before the device goes.
    m_counters.read(m_kernel.interfacePaths(m_device));
    m_counters.release();

    const tDriverCounts counts = m_counters.counts();
    EXPECT_TRUE(counts.read);
    EXPECT_EQ(counts.underruns, counted);
    EXPECT_EQ(counts.ioErrors, 2 * counted); // in and out
    EXPECT_EQ(counts.dataErrors, counted);
    EXPECT_EQ(m_kernel.heldRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, DriverCountersTest,
    ::testing::Values(
        tCase{"GrowthBetweenReadings",
              {{eStep::Count, 3}, {eStep::Read}, {eStep::Count, 4}, {eStep::Read}}},
        tCase{"AReadingThatTimedOut",
              {{eStep::Count, 5},
               {eStep::Read},
               {eStep::Count, 2},
               {eStep::ReadTimesOut},
               {eStep::Count, 1},
               {eStep::Read}}},
        tCase{"ATimeOutAtTheFirstReading",
              {{eStep::Count, 5}, {eStep::ReadTimesOut}, {eStep::Count, 1}, {eStep::Read}}},
        // The counters grow past what the last reading saw after the clear: from the values
        // alone, a clear could not be told from growth.
        tCase{"AClearThenMoreThanBefore",
              {{eStep::Count, 4},
               {eStep::Read},
               {eStep::Count, 2},
               {eStep::ClientClears},
               {eStep::Count, 9},
               {eStep::Read}}},
        tCase{"AClearThenLessThanBefore",
              {{eStep::Count, 6},
               {eStep::Read},
               {eStep::Count, 3},
               {eStep::ClientClears},
               {eStep::Count, 1}}},
        tCase{"ARequestThatClearsNothing",
              {{eStep::Count, 6},
               {eStep::Read},
               {eStep::Count, 3},
               {eStep::ClientRateSet},
               {eStep::Count, 1}}},
        tCase{"ANewDeviceCountsFromZero",
              {{eStep::Count, 6},
               {eStep::Read},
               {eStep::Count, 2},
               {eStep::NewDevice},
               {eStep::Count, 3},
               {eStep::Read}}}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
