// A client that speaks the wire wrongly gets a clean error for each bad message and is served on
// as far as it can be; a client that hangs up mid-request or never reads is cleaned up or left
// to itself. Meanwhile a well-behaved client of the same device is served as if nothing happened.
#include "HostFixture.h"
#include "RawClient.h"
#include "WaitUntil.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace hosttest
{
namespace
{
using devsock::tMessage;
using devsock::UniqueFd;

// Fixture for clients that misbehave on the wire. It finds the one probe interface that RawClient
// connects to by path, and it keeps a second, well-behaved handle open on the same device for the
// whole test.
class BadInputTest : public HostTest
{
protected:
    // The base fixture must run first, because the interface list and openProbe both go through
    // the host it starts.
    void SetUp() override
    {
        HostTest::SetUp();
        const std::vector<std::u16string> paths =
            probeclient::listInterfaces(probeclient::probeClass());
        // Exactly one probe interface is required, so m_path cannot name the wrong device when
        // several are listed.
        ASSERT_EQ(paths.size(), 1u);
        m_path = paths.front();
        m_good = probeclient::openProbe();
        ASSERT_NE(m_good, INVALID_HANDLE_VALUE);
    }

    // The echo runs before the handle is closed and before HostTest::TearDown stops the host. A
    // failure here means the bad client disturbed another client of the same device.
    void TearDown() override
    {
        // The well-behaved client never noticed.
        EXPECT_TRUE(probeclient::call(m_good, hostprobe::ECHO, {9, 8}, 2).ok);
        CloseHandle(m_good);
        HostTest::TearDown();
    }

    std::u16string m_path;
    HANDLE m_good = INVALID_HANDLE_VALUE;
};

// One malformed message, with the request id and status that the host's Error answer must carry.
struct tBadCase
{
    // Also used as the instantiated test's name suffix.
    const char* name;
    // Sends the bad message.
    std::function<bool(RawClient&)> send;
    // This is 0 where the message carried no id of its own: a short packet, a request with id 0,
    // or an Open.
    std::uint64_t requestId; // of the error that answers it
    std::int32_t status;
};

class BadMessageTest : public BadInputTest, public ::testing::WithParamInterface<tBadCase>
{
};

// Each case sends its bad message on an opened connection. It then checks the Error answer, that
// the same connection still echoes, and that the good client is still served.
TEST_P(BadMessageTest, ABadMessageGetsAnErrorAndTheConnectionGoesOn)
{
    const tBadCase& c = GetParam();
    RawClient client(m_host.runtimeFolder(), m_path);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(client.open());
    // A false return means the case could not build its message, for example when pipe2 or tmpfile
    // failed. The test stops here rather than waiting for an answer to nothing.
    ASSERT_TRUE(c.send(client));
    const std::optional<tMessage> answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Error));
    EXPECT_EQ(answer->header.requestId, c.requestId);
    EXPECT_EQ(answer->header.status, c.status);
    // The connection was not hung up on: a well-formed echo under a fresh id still comes back.
    EXPECT_TRUE(client.echoes(100));
    EXPECT_TRUE(probeclient::call(m_good, hostprobe::ECHO, {5}, 1).ok);
}

// A valid echo request header. Each case changes one field of it, so the expected error can only
// come from that field.
devsock::tHeader requestHeader(std::uint64_t id)
{
    devsock::tHeader header = devsock::makeHeader(devsock::eKind::Request, id);
    header.code = hostprobe::ECHO;
    return header;
}

const std::int32_t kInvalid = devsock::kStatusInvalidParameter;

INSTANTIATE_TEST_SUITE_P(
    Messages, BadMessageTest,
    ::testing::Values(
        tBadCase{"ShortPacket",
                 [](RawClient& c)
                 {
                     // Ten bytes, mostly zero. The case expects the error under request id 0, not
                     // an id taken from the packet.
                     const std::uint8_t bytes[10] = {1, 2, 3};
                     return c.sendBytes(bytes, sizeof bytes);
                 },
                 0, kInvalid},
        tBadCase{"WrongMagic",
                 [](RawClient& c)
                 {
                     devsock::tHeader header = requestHeader(7);
                     // Only the magic is wrong, yet the case expects id 7 back. The host still
                     // reports the id of a packet whose magic it rejects.
                     header.magic = 0x12345678;
                     const auto bytes = headerBytes(header);
                     return c.sendBytes(bytes.data(), bytes.size());
                 },
                 7, kInvalid},
        tBadCase{"WrongVersion",
                 [](RawClient& c)
                 {
                     devsock::tHeader header = requestHeader(7);
                     // A version mismatch has its own status, not the generic invalid-parameter
                     // one.
                     header.version = devsock::kVersion + 1;
                     const auto bytes = headerBytes(header);
                     return c.sendBytes(bytes.data(), bytes.size());
                 },
                 7, devsock::kStatusRevisionMismatch},
        tBadCase{"UnknownKind",
                 [](RawClient& c)
                 {
                     devsock::tHeader header = requestHeader(7);
                     // 99 is used as a kind value that the host is expected not to support.
                     header.kind = 99;
                     const auto bytes = headerBytes(header);
                     return c.sendBytes(bytes.data(), bytes.size());
                 },
                 7, devsock::kStatusNotSupported},
        tBadCase{"DataShorterThanSaid",
                 [](RawClient& c)
                 {
                     devsock::tHeader header = requestHeader(7);
                     // The header claims 100 bytes of data, but only 10 follow it.
                     header.dataLength = 100;
                     std::vector<std::uint8_t> bytes = headerBytes(header);
                     bytes.resize(bytes.size() + 10);
                     return c.sendBytes(bytes.data(), bytes.size());
                 },
                 7, kInvalid},
        tBadCase{"AttachmentWithoutDescriptor",
                 [](RawClient& c)
                 {
                     devsock::tHeader header = requestHeader(7);
                     // The header declares one attachment and carries its record, but no
                     // descriptor is passed with it.
                     header.attachments = 1;
                     std::vector<std::uint8_t> bytes = headerBytes(header);
                     bytes.resize(bytes.size() + sizeof(devsock::tAttachment));
                     return c.sendBytes(bytes.data(), bytes.size());
                 },
                 7, kInvalid},
        tBadCase{"DescriptorWithoutAttachment",
                 [](RawClient& c)
                 {
                     // The reverse of the previous case: no attachment is declared, but a
                     // descriptor is passed alongside the header.
                     const auto bytes = headerBytes(requestHeader(7));
                     UniqueFd event(::eventfd(0, EFD_CLOEXEC));
                     return c.sendBytes(bytes.data(), bytes.size(), {event.get()});
                 },
                 7, kInvalid},
        tBadCase{"OutputLongerThanAPacket",
                 [](RawClient& c)
                 {
                     tMessage request = RawClient::echoRequest(7);
                     // One byte more than the largest output the host accepts.
                     request.header.outputLength = devsock::kMaxOutputLength + 1;
                     return c.send(request);
                 },
                 7, kInvalid},
        tBadCase{"RequestWithoutId", [](RawClient& c) { return c.send(RawClient::echoRequest(0)); },
                 0, kInvalid},
        tBadCase{"ReplyFromTheClient",
                 [](RawClient& c)
                 {
                     tMessage reply;
                     // A Reply sent by the client is refused as not supported.
                     reply.header = devsock::makeHeader(devsock::eKind::Reply, 7);
                     return c.send(reply);
                 },
                 7, devsock::kStatusNotSupported},
        tBadCase{"OpenTwice",
                 [](RawClient& c)
                 {
                     // The test has already opened this connection, so this is a second Open. Its
                     // header has no id, so the answer comes back under 0.
                     tMessage open;
                     open.header = devsock::makeHeader(devsock::eKind::Open);
                     return c.send(open);
                 },
                 0, devsock::kStatusNotSupported},
        tBadCase{"EventThatIsAPipe",
                 [](RawClient& c)
                 {
                     // The write end of a pipe is attached as an event. The read end is kept open
                     // until the send returns, so the descriptor passed is a live pipe rather than
                     // a broken one.
                     int ends[2];
                     if (::pipe2(ends, O_CLOEXEC) != 0)
                         return false;
                     UniqueFd keep(ends[0]);
                     return c.send(
                         withAttachment(devsock::eAttachment::Event, 0x100, 0, UniqueFd(ends[1])));
                 },
                 7, kInvalid},
        tBadCase{"EventUnderNoHandleValue",
                 [](RawClient& c)
                 {
                     // A real eventfd, attached under handle value 0x103, which this case expects
                     // to be refused.
                     return c.send(withAttachment(devsock::eAttachment::Event, 0x103, 0,
                                                  UniqueFd(::eventfd(0, EFD_CLOEXEC))));
                 },
                 7, kInvalid},
        tBadCase{"UnsealedMemory",
                 [](RawClient& c)
                 {
                     // The same as the valid-looking memory cases except that memfd's second
                     // argument is false. The address and size agree with the file.
                     return c.send(withAttachment(devsock::eAttachment::Memory, 0x7000'0000'0000,
                                                  4096, memfd(4096, false)));
                 },
                 7, kInvalid},
        tBadCase{"MemoryLargerThanItsFile",
                 [](RawClient& c)
                 {
                     // The attachment claims 8192 bytes of a 4096-byte file.
                     return c.send(withAttachment(devsock::eAttachment::Memory, 0x7000'0000'0000,
                                                  8192, memfd(4096, true)));
                 },
                 7, kInvalid},
        tBadCase{"MemoryThatIsAnOrdinaryFile",
                 [](RawClient& c)
                 {
                     // A regular temporary file sized to 4096 bytes, so only the file's kind
                     // differs from a valid memory attachment. The descriptor is duplicated so
                     // that it outlives fclose.
                     std::FILE* file = std::tmpfile();
                     if (file == nullptr || ::ftruncate(::fileno(file), 4096) != 0)
                         return false;
                     UniqueFd fd(::dup(::fileno(file)));
                     std::fclose(file);
                     return c.send(withAttachment(devsock::eAttachment::Memory, 0x7000'0000'0000,
                                                  4096, std::move(fd)));
                 },
                 7, kInvalid},
        tBadCase{"MemoryWrappingAround",
                 [](RawClient& c)
                 {
                     // The base plus the size wraps around: 0xFFFF'FFFF'FFFF'F000 + 8192 overflows
                     // 64 bits and ends at 0x1000.
                     return c.send(withAttachment(devsock::eAttachment::Memory,
                                                  0xFFFF'FFFF'FFFF'F000, 8192, memfd(8192, true)));
                 },
                 7, kInvalid},
        tBadCase{"UnknownAttachment",
                 [](RawClient& c)
                 {
                     // 9 is cast to an attachment kind that this case expects the host not to
                     // know.
                     return c.send(withAttachment(static_cast<devsock::eAttachment>(9), 0x100, 0,
                                                  UniqueFd(::eventfd(0, EFD_CLOEXEC))));
                 },
                 7, kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

// A request on a connection that has not yet been opened gets an Error under its own id (5), and
// the connection stays usable for a later Open.
TEST_F(BadInputTest, ARequestBeforeTheOpenIsRefusedAndTheOpenStillWorks)
{
    RawClient client(m_host.runtimeFolder(), m_path);
    ASSERT_TRUE(client.send(RawClient::echoRequest(5)));
    const std::optional<tMessage> answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Error));
    EXPECT_EQ(answer->header.requestId, 5u);
    ASSERT_TRUE(client.open());
    EXPECT_TRUE(client.echoes(6));
}

// PARK holds a request open inside the probe, so request 7 is still running when the duplicate and
// the cancels arrive.
TEST_F(BadInputTest, CancellingTwiceOrWhatIsNotRunningIsHarmless)
{
    RawClient client(m_host.runtimeFolder(), m_path);
    ASSERT_TRUE(client.open());
    tMessage park = RawClient::echoRequest(7);
    park.header.code = hostprobe::PARK;
    ASSERT_TRUE(client.send(park));
    // A second request under the id of one still running is refused; the first runs on.
    ASSERT_TRUE(client.send(park));
    // The duplicate's Error arrives first, because the parked original has not completed.
    std::optional<tMessage> answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Error));
    EXPECT_EQ(answer->header.requestId, 7u);

    tMessage cancel;
    cancel.header = devsock::makeHeader(devsock::eKind::Cancel, 7);
    // Cancelling the parked request completes it: a Reply, not an Error, with the cancelled
    // status.
    ASSERT_TRUE(client.send(cancel));
    answer = client.receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Reply));
    EXPECT_EQ(answer->header.requestId, 7u);
    EXPECT_EQ(answer->header.status, devsock::kStatusCancelled);

    // Cancels of what completed or never ran answer nothing: the next message is the echo's.
    ASSERT_TRUE(client.send(cancel));
    // An id that was never sent.
    cancel.header.requestId = 12345;
    ASSERT_TRUE(client.send(cancel));
    // The echo's answer must be the next message received. This shows that neither the repeated
    // cancel of 7 nor the cancel of 12345 produced any answer.
    EXPECT_TRUE(client.echoes(8));
}

// A client hangs up while its request is parked. The probe then sees its handle closed, its parked
// request cancelled, and nothing left parked.
TEST_F(BadInputTest, AConnectionThatBreaksMidRequestIsCleanedUp)
{
    const hostprobe::tProbeStats before = probeclient::stats(m_good);
    {
        RawClient client(m_host.runtimeFolder(), m_path);
        ASSERT_TRUE(client.open());
        tMessage park = RawClient::echoRequest(7);
        park.header.code = hostprobe::PARK;
        ASSERT_TRUE(client.send(park));
        // The test waits until the probe actually holds the request. A hang-up before that point
        // would leave nothing to cancel, and the cancelled count would not move.
        ASSERT_TRUE(qxtest::waitUntil([&] { return probeclient::stats(m_good).parked == 1; }));
        client.hangUp();
    }
    ASSERT_TRUE(
        qxtest::waitUntil([&] { return probeclient::stats(m_good).closed == before.closed + 1; }));
    const hostprobe::tProbeStats after = probeclient::stats(m_good);
    EXPECT_EQ(after.parked, 0u);
    EXPECT_EQ(after.cancelled, before.cancelled + 1);
}

// A client floods the host with parked requests and never reads the answers. The good client must
// still be served, and the host must hold only a bounded part of the flood.
TEST_F(BadInputTest, AClientThatNeverReadsHoldsUpNobodyElse)
{
    const hostprobe::tProbeStats before = probeclient::stats(m_good);
    RawClient client(m_host.runtimeFolder(), m_path);
    ASSERT_TRUE(client.open());
    // Far more requests than one handle may have running, none of the answers read: the host
    // takes what it can and then leaves the client's own socket full, so its sends block.
    constexpr std::uint64_t kFlood = 20000;
    std::atomic<std::uint64_t> sent{0};
    // The sends run on their own thread because they block once the client's socket is full. The
    // test thread stays free to watch and to end them.
    std::thread flood(
        [&]
        {
            tMessage park = RawClient::echoRequest(1);
            park.header.code = hostprobe::PARK;
            for (std::uint64_t id = 1; id <= kFlood; ++id)
            {
                park.header.requestId = id;
                if (!client.send(park))
                    return;
                ++sent;
            }
        });
    ASSERT_TRUE(qxtest::waitUntil([&] { return probeclient::stats(m_good).parked > 0; }));
    // The good client is served while the flood is under way.
    EXPECT_TRUE(probeclient::call(m_good, hostprobe::ECHO, {1}, 1).ok);
    // The driver holds a bounded part of what came, never all of it.
    ASSERT_TRUE(
        qxtest::waitUntil([&] { return sent > 2 * probeclient::stats(m_good).parked + 1000; }));
    EXPECT_TRUE(probeclient::call(m_good, hostprobe::ECHO, {2}, 1).ok);
    // The flood thread stopped short of sending every request, so its sends blocked.
    EXPECT_LT(sent.load(), kFlood);

    // The flood thread is joined before hangUp, so that it is no longer using the client when the
    // connection is closed.
    client.shutDown(); // the blocked send ends
    flood.join();
    client.hangUp();
    ASSERT_TRUE(
        qxtest::waitUntil([&] { return probeclient::stats(m_good).closed == before.closed + 1; }));
    // Closing the flooding client's handle leaves no request of it parked in the probe.
    EXPECT_EQ(probeclient::stats(m_good).parked, 0u);
}
} // namespace
} // namespace hosttest
