// The driver object as a host sees it before a device is reached: the slot order of the
// interface, its names and version, and the error code of every operation before init.
#include "support/AsioTestSupport.h"

#include <cstring>
#include <functional>

namespace
{
using namespace QXAsioTest;

// Creates one driver per test. TearDown expects its Release to reach 0, so a test that leaves an
// extra reference fails there.
class DriverObjectTest : public AsioServerTest
{
protected:
    void SetUp() override
    {
        AsioServerTest::SetUp();
        registerServer();
        m_driver = createDriver();
        ASSERT_NE(m_driver, nullptr);
    }
    void TearDown() override
    {
        if (m_driver)
        {
            EXPECT_EQ(m_driver->Release(), 0u);
        }
        AsioServerTest::TearDown();
    }

    // The function in a slot of the interface's table, as a host built apart would call it.
    template <class F> F slot(int index) const
    {
        // Reads the table pointer stored at the start of the object, then the entry at index. Each
        // entry is called as a plain function with the object as its first argument.
        void* const* table = *reinterpret_cast<void* const* const*>(m_driver);
        return reinterpret_cast<F>(table[index]);
    }

    IASIO* m_driver = nullptr;
};

// Slots 0 to 2 belong to IUnknown, so the interface's own methods start after them. Each call
// checks that an entry answers as the method at that position.
TEST_F(DriverObjectTest, SlotsAreInTheInterfacesOrder)
{
    char name[32] = {};
    slot<void (*)(IASIO*, char*)>(4)(m_driver, name);
    EXPECT_STREQ(name, "Kelvane Audio 2");
    EXPECT_EQ(slot<LONG (*)(IASIO*)>(5)(m_driver), 0x40200);
    // stop needs no device and succeeds even before init.
    EXPECT_EQ(slot<ASIOError (*)(IASIO*)>(8)(m_driver), ASE_OK); // stop
    EXPECT_EQ(slot<ASIOError (*)(IASIO*, LONG)>(16)(m_driver, 0), ASE_NotPresent);
    EXPECT_EQ(slot<ASIOError (*)(IASIO*, LONG, void*)>(22)(m_driver, kAsioCanTimeInfo, nullptr),
              ASE_SUCCESS);
    EXPECT_EQ(slot<ASIOError (*)(IASIO*)>(23)(m_driver), ASE_NotPresent); // outputReady
}

TEST_F(DriverObjectTest, NameAndErrorMessageFitTheHostsBuffers)
{
    // Four extra bytes, all filled with '#', so any write past the host's limit shows up as a
    // changed byte.
    char name[kAsioDriverNameSize + 4];
    std::memset(name, '#', sizeof name);
    m_driver->getDriverName(name);
    EXPECT_STREQ(name, "Kelvane Audio 2");
    EXPECT_EQ(name[kAsioDriverNameSize], '#'); // nothing past the host's 32 bytes

    char message[kAsioErrorMessageSize + 4];
    std::memset(message, '#', sizeof message);
    // Before any failure, the message is an empty string.
    m_driver->getErrorMessage(message);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(m_driver->getDriverVersion(), 0x40200);
}

TEST_F(DriverObjectTest, InitWithoutADeviceFailsAndSaysWhy)
{
    // With no device present, init answers ASIOFalse and records a reason for getErrorMessage.
    EXPECT_EQ(m_driver->init(nullptr), ASIOFalse);
    char message[kAsioErrorMessageSize];
    m_driver->getErrorMessage(message);
    EXPECT_STREQ(message, "Device not connected.");
}

TEST_F(DriverObjectTest, EveryOperationAnswersBeforeInit)
{
    LONG a = 0, b = 0, c = 0, d = 0;
    ASIOSampleRate rate = 0;
    ASIOClockSource clocks[2] = {};
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASIOChannelInfo channel{};
    // Halves start null, so the check after the loop shows createBuffers wrote nothing when it
    // refused.
    ASIOBufferInfo buffers[1] = {{ASIOFalse, 0, {nullptr, nullptr}}};
    ASIOCallbacks callbacks{};
    const struct
    {
        const char* name;
        std::function<ASIOError()> call;
        ASIOError expected;
    } cases[] = {
        {"start", [&] { return m_driver->start(); }, ASE_NotPresent},
        {"stop", [&] { return m_driver->stop(); }, ASE_OK},
        {"stop again", [&] { return m_driver->stop(); }, ASE_OK},
        {"getChannels", [&] { return m_driver->getChannels(&a, &b); }, ASE_NotPresent},
        {"getLatencies", [&] { return m_driver->getLatencies(&a, &b); }, ASE_NotPresent},
        {"getBufferSize", [&] { return m_driver->getBufferSize(&a, &b, &c, &d); }, ASE_NotPresent},
        {"canSampleRate", [&] { return m_driver->canSampleRate(48000.0); }, ASE_NotPresent},
        {"getSampleRate", [&] { return m_driver->getSampleRate(&rate); }, ASE_NotPresent},
        {"setSampleRate", [&] { return m_driver->setSampleRate(48000.0); }, ASE_NotPresent},
        {"getClockSources",
         [&]
         {
             // The count matches the two entries of clocks, so only the missing device can cause a
             // refusal.
             LONG count = 2;
             return m_driver->getClockSources(clocks, &count);
         },
         ASE_NotPresent},
        {"setClockSource", [&] { return m_driver->setClockSource(0); }, ASE_NotPresent},
        {"getSamplePosition", [&] { return m_driver->getSamplePosition(&position, &stamp); },
         ASE_NotPresent},
        {"getChannelInfo", [&] { return m_driver->getChannelInfo(&channel); }, ASE_NotPresent},
        {"createBuffers", [&] { return m_driver->createBuffers(buffers, 1, 192, &callbacks); },
         ASE_NotPresent},
        {"disposeBuffers", [&] { return m_driver->disposeBuffers(); }, ASE_OK},
        {"controlPanel", [&] { return m_driver->controlPanel(); }, ASE_NotPresent},
        {"outputReady", [&] { return m_driver->outputReady(); }, ASE_NotPresent},
    };
    for (const auto& operation : cases)
        EXPECT_EQ(operation.call(), operation.expected) << operation.name;
    // Nothing was written for the host.
    EXPECT_EQ(a, 0);
    // Rate, like the counts, still holds its starting zero.
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(buffers[0].buffers[0], nullptr);
}

TEST_F(DriverObjectTest, FutureAnswersTheTimeInformationSelectorOnly)
{
    // Only kAsioCanTimeInfo succeeds. Its neighbours, zero, a negative value and the largest LONG
    // are all refused, each with a null parameter.
    const struct
    {
        LONG selector;
        ASIOError expected;
    } cases[] = {
        {kAsioCanTimeInfo, ASE_SUCCESS},
        {0, ASE_NotPresent},
        {1, ASE_NotPresent},
        {9, ASE_NotPresent},
        {11, ASE_NotPresent},
        {-1, ASE_NotPresent},
        {0x7FFFFFFF, ASE_NotPresent},
    };
    for (const auto& request : cases)
        EXPECT_EQ(m_driver->future(request.selector, nullptr), request.expected)
            << request.selector;
}
} // namespace
