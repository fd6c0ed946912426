// Clients that try to hold up or exhaust the host: an event whose eventfd cannot take another
// signal, more events and shared regions than a client is owed, connections that never open the
// device. Each is refused or contained; the other clients are served as if nothing happened,
// and the host still quits clean.
#include "HostFixture.h"
#include "RawClient.h"
#include "WaitUntil.h"

#include "ClientLimits.h"

#include "win/Synch.h"

#include <dirent.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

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

std::vector<std::uint8_t> handleInput(HANDLE handle)
{
    return probeclient::bytesOf(
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle)));
}

// Events the driver keeps cannot be let go of to make room: past the quota a request that hands
// over one more is refused with a clear error, and the handle and the host go on.
TEST_F(HostileClientTest, EventsBeyondTheQuotaAreRefusedAndTheHandleGoesOn)
{
    HANDLE device = probeclient::openProbe();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    std::vector<std::unique_ptr<ScopedHandle>> events;
    auto hold = [&](HANDLE on)
    {
        events.push_back(
            std::make_unique<ScopedHandle>(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
        return probeclient::call(on, hostprobe::HOLD_EVENT, handleInput(events.back()->get()));
    };
    for (std::size_t i = 0; i < hostlimits::kMaxEvents; ++i)
    {
        ASSERT_TRUE(hold(device).ok) << i;
    }
    const probeclient::tCall refused = hold(device);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ(probeclient::stats(device).events, hostlimits::kMaxEvents);
    // Requests without new events are still served, and the events held still work.
    EXPECT_TRUE(probeclient::call(device, hostprobe::ECHO, {1, 2}, 2).ok);
    ASSERT_TRUE(
        probeclient::call(device, hostprobe::TAKE_EVENT, handleInput(events.front()->get())).ok);
    ASSERT_TRUE(probeclient::call(device, hostprobe::SIGNAL).ok);
    EXPECT_EQ(WaitForSingleObject(events.front()->get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));

    // Another handle has a quota of its own; the first one's events go back with it.
    ScopedHandle other(probeclient::openProbe());
    ASSERT_TRUE(other.valid());
    EXPECT_TRUE(hold(other.get()).ok);
    CloseHandle(device);
    EXPECT_TRUE(qxtest::waitUntil([&] { return probeclient::stats(other.get()).events == 1u; }));
}

// The host's descriptors counted from its /proc entry.
std::size_t openDescriptors(pid_t pid)
{
    return countOf(pid, "fd") - 2; // without "." and ".."
}

// A client that connects when the host has no descriptor left is told so and hung up on, with
// the descriptor the host keeps in reserve for that, however often it happens; the connection
// never stays on the listener, where it would wake the host's loop for good.
TEST_F(HostileClientTest, AConnectionWithoutADescriptorIsRefusedAgainAndAgain)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime checks an object's dynamic type the first time it meets it (or after
    // its small cache forgot it) by probing the memory through a pipe; a host held at its
    // descriptor limit cannot make one, and is ended for a "member call on an invalid vptr" that is
    // the runtime's own missing descriptor (seen on a loaded machine, in the bus thread). The
    // optimised build runs this; the refusal itself is covered in this build by the server test
    // whose thread starts are refused.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own in the host";
#endif
    const pid_t host = m_host.process().pid();
    std::vector<std::unique_ptr<RawClient>> clients;
    clients.push_back(connect());
    ASSERT_TRUE(clients.back());
    // A client has come and gone before, so that what the host makes once for its first client is
    // made. The host lets go of its descriptors in its own time, and they are counted once it has:
    // any it let go of later would be room the limit below did not mean to leave.
    const std::size_t served = openDescriptors(host);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(qxtest::waitUntil([&] { return openDescriptors(host) == served; }));
    // Room for a few descriptors more, which a connection's events then take: an event the host
    // cannot take a descriptor for is refused, and from then on it has none left.
    rlimit original{};
    ASSERT_EQ(::prlimit(host, RLIMIT_NOFILE, nullptr, &original), 0);
    // Only the soft limit, which any process may raise again.
    const rlimit small{openDescriptors(host) + 6, original.rlim_max};
    ASSERT_EQ(::prlimit(host, RLIMIT_NOFILE, &small, nullptr), 0);
    clients.push_back(connect());
    ASSERT_TRUE(clients.back());
    UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    bool full = false;
    for (std::uint64_t n = 0; n < hostlimits::kMaxEvents && !full; ++n)
    {
        full = answer(*clients.front(), withEvent(100 + n, 0x2000 + 4 * n, event.get())) != 0;
    }
    ASSERT_TRUE(full);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        RawClient refused(m_host.runtimeFolder(), m_path);
        ASSERT_TRUE(refused.valid());
        const std::optional<tMessage> answer = refused.receive();
        ASSERT_TRUE(answer) << "attempt " << attempt;
        EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Opened));
        EXPECT_EQ(answer->header.status, devsock::kStatusInsufficientResources);
        EXPECT_FALSE(refused.receive()) << "the refused connection stays open";
    }
    // Those served go on, and once one leaves a new client gets its place.
    EXPECT_TRUE(clients.front()->echoes(200));
    clients.pop_back();
    // The host frees the place when it has seen the close, in its own time.
    std::unique_ptr<RawClient> next;
    ASSERT_TRUE(qxtest::waitUntil(
        [&]
        {
            next = connect();
            return next != nullptr;
        }));
    EXPECT_TRUE(next->echoes(300));
    ASSERT_EQ(::prlimit(host, RLIMIT_NOFILE, &original, nullptr), 0);
}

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
