// Clients that try to hold up or exhaust the host: an event whose eventfd cannot take another
// signal, more events and shared regions than a client is owed, connections that never open the
// device. Each is refused or contained; the other clients are served as if nothing happened,
// and the host still quits clean.
#include "HostFixture.h"
#include "RawClient.h"

#include "ClientLimits.h"

#include <dirent.h>
#include <sys/eventfd.h>

#include <fstream>
#include <functional>
#include <memory>

#include <cstdint>
#include <vector>

namespace hosttest
{
namespace
{

class HostileClientTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        const std::vector<std::u16string> paths =
            probeclient::listInterfaces(probeclient::probeClass());
        ASSERT_EQ(paths.size(), 1u);
        m_path = paths.front();
    }

    // An opened raw connection.
    std::unique_ptr<RawClient> connect()
    {
        auto client = std::make_unique<RawClient>(m_host.runtimeFolder(), m_path);
        if (!client->valid() || !client->open())
            return nullptr;
        return client;
    }

    // A request (an echo, or the code given) with one event attachment.
    static tMessage withEvent(std::uint64_t id, std::uint64_t handleValue, int eventFd,
                              std::uint32_t code = hostprobe::ECHO)
    {
        tMessage request = RawClient::echoRequest(id);
        request.header.code = code;
        request.data.resize(sizeof handleValue);
        std::memcpy(request.data.data(), &handleValue, sizeof handleValue);
        request.header.outputLength = 0;
        devsock::tAttachment record{};
        record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Event);
        record.value = handleValue;
        request.attachments.push_back(record);
        request.fds.emplace_back(::fcntl(eventFd, F_DUPFD_CLOEXEC, 0));
        return request;
    }

    // The status of the answer to a request, or 1 when none came.
    static std::int64_t answer(RawClient& client, const tMessage& request)
    {
        if (!client.send(request))
            return 1;
        const std::optional<tMessage> reply = client.receive();
        if (!reply || reply->header.requestId != request.header.requestId)
            return 1;
        return reply->header.status;
    }

    std::u16string m_path;
};

TEST_F(HostileClientTest, AnEventfdMadeBlockingAndFullHoldsUpNobody)
{
    std::unique_ptr<RawClient> attacker = connect();
    ASSERT_TRUE(attacker);
    UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(event);
    ASSERT_EQ(answer(*attacker, withEvent(1, 0x104, event.get(), hostprobe::TAKE_EVENT)), 0);

    // The file description is the host's too: made blocking, with a counter that takes nothing
    // more, a write of the host's would wait until the client reads.
    const int flags = ::fcntl(event.get(), F_GETFL);
    ASSERT_EQ(::fcntl(event.get(), F_SETFL, flags & ~O_NONBLOCK), 0);
    const std::uint64_t full = 0xFFFFFFFFFFFFFFFEull;
    ASSERT_EQ(::write(event.get(), &full, sizeof full), static_cast<ssize_t>(sizeof full));

    tMessage signal = RawClient::echoRequest(2);
    signal.header.code = hostprobe::SIGNAL;
    signal.data.clear();
    signal.header.outputLength = 0;
    for (std::uint64_t id = 2; id < 6; ++id)
    {
        signal.header.requestId = id;
        EXPECT_EQ(answer(*attacker, signal), 0) << "signal " << id;
    }
    EXPECT_TRUE(attacker->echoes(10));

    HANDLE good = probeclient::openProbe();
    ASSERT_NE(good, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(probeclient::call(good, hostprobe::ECHO, {1, 2}, 2).ok);
    attacker.reset();
    EXPECT_TRUE(probeclient::call(good, hostprobe::ECHO, {3}, 1).ok);
    CloseHandle(good);
}

// Lines of a file of the host's /proc entry (its mappings), or entries of a folder there (its
// descriptors).
std::size_t countOf(pid_t pid, const std::string& what)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/" + what;
    if (what == "fd")
    {
        std::size_t n = 0;
        if (DIR* folder = ::opendir(path.c_str()))
        {
            while (::readdir(folder) != nullptr)
                ++n;
            ::closedir(folder);
        }
        return n;
    }
    std::ifstream file(path);
    std::string line;
    std::size_t n = 0;
    while (std::getline(file, line))
        ++n;
    return n;
}

struct tHandOverCase
{
    const char* name;
    const char* counted; // what of the host's grows with each one kept
    std::size_t limit;
    // A request that hands over the n-th distinct resource of its kind.
    std::function<tMessage(std::uint64_t n, int fd)> request;
    // The descriptor every request hands over again.
    std::function<UniqueFd()> make;
};

class HandOverTest : public HostileClientTest, public ::testing::WithParamInterface<tHandOverCase>
{
};

TEST_P(HandOverTest, HandingOverWithoutEndKeepsTheHostBounded)
{
    const tHandOverCase& c = GetParam();
    std::unique_ptr<RawClient> client = connect();
    ASSERT_TRUE(client);
    UniqueFd fd = c.make();
    ASSERT_TRUE(fd);
    const pid_t host = m_host.process().pid();
    const std::size_t before = countOf(host, c.counted);
    for (std::uint64_t n = 0; n < 2000; ++n)
    {
        ASSERT_EQ(answer(*client, c.request(n, fd.get())), 0) << n;
    }
    // What the client no longer names is let go of once the limit is reached.
    EXPECT_LE(countOf(host, c.counted), before + c.limit + 8);
    EXPECT_TRUE(client->echoes(100000));
    HANDLE good = probeclient::openProbe();
    ASSERT_NE(good, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(probeclient::call(good, hostprobe::ECHO, {1}, 1).ok);
    CloseHandle(good);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HandOverTest,
    ::testing::Values(
        tHandOverCase{"Events", "fd", hostlimits::kMaxEvents,
                      [](std::uint64_t n, int fd)
                      {
                          // One eventfd under ever new handle values.
                          tMessage request = RawClient::echoRequest(n + 1);
                          devsock::tAttachment record{};
                          record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Event);
                          record.value = 0x1000 + 4 * n;
                          request.attachments.push_back(record);
                          request.fds.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
                          return request;
                      },
                      [] { return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }},
        tHandOverCase{"Regions", "maps", hostlimits::kMaxRegions,
                      [](std::uint64_t n, int fd)
                      {
                          // One sealed memfd at ever new addresses that do not overlap.
                          tMessage request = RawClient::echoRequest(n + 1);
                          devsock::tAttachment record{};
                          record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Memory);
                          record.value = 0x10000000ull + 0x10000ull * n;
                          record.size = 4096;
                          record.identity = n + 1;
                          request.attachments.push_back(record);
                          request.fds.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
                          return request;
                      },
                      [] { return memfd(4096, true); }}),
    [](const ::testing::TestParamInfo<tHandOverCase>& info)
    { return std::string(info.param.name); });

TEST_F(HostileClientTest, ConnectionsThatNeverOpenLockNobodyOut)
{
    // As many idle connections as the host serves at once: the next client still gets in, in
    // the place of the oldest one that never opened the device.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (std::size_t i = 0; i < hostlimits::kMaxConnections; ++i)
    {
        idle.push_back(std::make_unique<RawClient>(m_host.runtimeFolder(), m_path));
        ASSERT_TRUE(idle.back()->valid());
    }
    HANDLE good = probeclient::openProbe();
    ASSERT_NE(good, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(probeclient::call(good, hostprobe::ECHO, {1}, 1).ok);
    CloseHandle(good);
}

} // namespace
} // namespace hosttest
