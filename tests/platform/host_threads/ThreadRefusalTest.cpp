// A connection whose threads the system will not start: the client is hung up on, whatever
// thread was started ends with the connection, and nothing of the host ends with it. A
// connection whose threads start serves its client.
#include "ClientConnection.h"
#include "RefusingThreadStart.h"

#include <devsock/Messages.h>
#include <km/BugCheck.h>
#include <km/Kernel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>

namespace
{
struct tRefusalCase
{
    const char* name;
    std::set<std::size_t> refused; // the connection starts its event signaller first
    bool started;
};

class ThreadRefusalTest : public ::testing::TestWithParam<tRefusalCase>
{
protected:
    void SetUp() override
    {
        km::bootRealTimeKernel(1);
        km::setBugCheckMode(km::BugCheckMode::Record);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        m_host = devsock::UniqueFd(ends[0]);
        m_client = devsock::UniqueFd(ends[1]);
    }
    void TearDown() override { km::shutdownKernel(); }

    // Whether the client's end sees the host hang up within the guard.
    bool hungUp()
    {
        pollfd fd{m_client.get(), POLLIN, 0};
        if (::poll(&fd, 1, 60000) <= 0)
            return false;
        char byte;
        return ::recv(m_client.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }

    devsock::UniqueFd m_host;
    devsock::UniqueFd m_client;
};

TEST_P(ThreadRefusalTest, TheConnectionIsRefusedOrServed)
{
    const tRefusalCase& c = GetParam();
    refusingthreads::refuse(c.refused);
    std::atomic<int> ended{0};
    auto connection = std::make_shared<ClientConnection>(
        std::move(m_host), u"\\??\\no-such-interface", 1, [&](std::uint64_t) { ++ended; });
    ASSERT_EQ(connection->start(), c.started);
    if (c.started)
    {
        // Served: an Open is answered (the interface is not there).
        devsock::tMessage open;
        open.header = devsock::makeHeader(devsock::eKind::Open);
        ASSERT_EQ(devsock::sendMessage(m_client.get(), open), 0);
        devsock::tMessage opened;
        std::int32_t why = 0;
        ASSERT_EQ(devsock::receiveMessage(m_client.get(), opened, why),
                  devsock::eReceived::Message);
        EXPECT_EQ(opened.header.kind, static_cast<std::uint16_t>(devsock::eKind::Opened));
        EXPECT_NE(opened.header.status, devsock::kStatusSuccess);
    }
    connection.reset();
    EXPECT_TRUE(hungUp());
    EXPECT_EQ(refusingthreads::running(), 0u);
    EXPECT_EQ(ended.load(), c.started ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Starts, ThreadRefusalTest,
                         ::testing::Values(tRefusalCase{"SignallerRefused", {0}, false},
                                           tRefusalCase{"ConnectionThreadRefused", {1}, false},
                                           tRefusalCase{"BothStarted", {}, true}),
                         [](const ::testing::TestParamInfo<tRefusalCase>& info)
                         { return std::string(info.param.name); });
} // namespace
