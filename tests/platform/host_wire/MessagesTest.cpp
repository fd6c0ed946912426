// Whole messages over a socket pair: what goes in comes out with its descriptors, and packets
// that are no message of the wire are told apart with their reason and their descriptors closed.
#include <devsock/Messages.h>

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using devsock::eReceived;
using devsock::tMessage;
using devsock::UniqueFd;

// Counts the entries of /proc/self/fd, which include the descriptor opendir itself holds and the
// "." and ".." entries; only the difference between two calls is used, so that offset cancels. If
// the folder cannot be opened, the result is 0 both times and the comparison passes without
// proving anything.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    if (DIR* directory = ::opendir("/proc/self/fd"))
    {
        while (::readdir(directory) != nullptr)
            ++count;
        ::closedir(directory);
    }
    return count;
}

// Each test gets a fresh connected SOCK_SEQPACKET pair, which keeps packet boundaries, so one send
// is one packet for receiveMessage. m_a is the sending end and m_b the receiving end; both are
// closed when the fixture goes away.
class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        m_a.reset(ends[0]);
        m_b.reset(ends[1]);
    }

    UniqueFd m_a;
    UniqueFd m_b;
};

// Gives the number of data bytes and the number of attachments a round-trip message carries; each
// attachment comes with an eventfd of its own.
struct tShape
{
    std::size_t data;
    std::size_t attachments;
};

class RoundTripTest : public MessagesTest, public ::testing::WithParamInterface<tShape>
{
};

TEST_P(RoundTripTest, AMessageArrivesWholeWithItsDescriptors)
{
    tMessage sent;
    sent.header = devsock::makeHeader(devsock::eKind::Request, 0x1122334455667788ull);
    sent.header.code = 0x80872454;
    sent.header.outputLength = 28;
    // The bytes follow i * 31 truncated to 8 bits, so the payload is not constant: for example i =
    // 9 gives 279, which is stored as 23.
    for (std::size_t i = 0; i < GetParam().data; ++i)
        sent.data.push_back(static_cast<std::uint8_t>(i * 31));
    for (std::size_t i = 0; i < GetParam().attachments; ++i)
    {
        devsock::tAttachment record{};
        record.kind = static_cast<std::uint32_t>(devsock::eAttachment::Event);
        record.value = 0x100 + 4 * i;
        sent.attachments.push_back(record);
        // Record i and descriptor i are paired by index, and the checks below rely on that order
        // surviving the trip.
        sent.fds.emplace_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    ASSERT_EQ(devsock::sendMessage(m_a.get(), sent), 0);

    tMessage received;
    // why starts at -1, so the check below proves receiveMessage wrote 0 on success rather than
    // leaving the value untouched.
    std::int32_t why = -1;
    ASSERT_EQ(devsock::receiveMessage(m_b.get(), received, why), eReceived::Message);
    EXPECT_EQ(why, 0);
    // The request id is compared as 8 raw bytes, so the 64-bit value given to makeHeader must
    // arrive byte for byte.
    EXPECT_EQ(std::memcmp(&received.header.requestId, &sent.header.requestId, 8), 0);
    EXPECT_EQ(received.header.code, sent.header.code);
    EXPECT_EQ(received.header.outputLength, sent.header.outputLength);
    // sent.header.attachments was never set by the test, yet the received count must equal the
    // number of records sent.
    EXPECT_EQ(received.header.attachments, sent.attachments.size());
    EXPECT_EQ(received.data, sent.data);
    ASSERT_EQ(received.attachments.size(), sent.attachments.size());
    ASSERT_EQ(received.fds.size(), sent.fds.size());
    for (std::size_t i = 0; i < sent.fds.size(); ++i)
    {
        EXPECT_EQ(received.attachments[i].value, sent.attachments[i].value);
        // The descriptor that came names the same eventfd.
        const std::uint64_t count = i + 1;
        // Writing to the received descriptor and reading the same count from the sent one shows
        // that both name one eventfd. The count is i + 1 and never 0, because reading a
        // non-blocking eventfd whose counter is 0 fails.
        ASSERT_EQ(::write(received.fds[i].get(), &count, sizeof count), 8);
        std::uint64_t read = 0;
        ASSERT_EQ(::read(sent.fds[i].get(), &read, sizeof read), 8);
        EXPECT_EQ(read, count);
    }
}

// The shapes are an empty message, a single byte, a small mix, and both limits at once; the last
// shape shows that kMaxData and kMaxAttachments themselves are accepted.
INSTANTIATE_TEST_SUITE_P(Shapes, RoundTripTest,
                         ::testing::Values(tShape{0, 0}, tShape{1, 0}, tShape{16, 2},
                                           tShape{devsock::kMaxData, devsock::kMaxAttachments}));

// name becomes the test's name, fds is how many eventfds travel with the packet as SCM_RIGHTS, and
// why is the status receiveMessage must report for it.
struct tBadPacket
{
    const char* name;
    // The packet's bytes, given a well-formed header to start from.
    std::function<std::vector<std::uint8_t>(devsock::tHeader)> bytes;
    std::size_t fds;
    std::int32_t why;
};

class MalformedTest : public MessagesTest, public ::testing::WithParamInterface<tBadPacket>
{
};

// Returns the header's bytes followed by extra zero bytes; the vector is value-initialised, so
// everything after the header is 0.
std::vector<std::uint8_t> bytesOf(const devsock::tHeader& header, std::size_t extra = 0)
{
    std::vector<std::uint8_t> bytes(sizeof header + extra);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

TEST_P(MalformedTest, APacketThatIsNoMessageIsToldApartAndItsDescriptorsClosed)
{
    const tBadPacket& c = GetParam();
    // Starts from a well-formed header with id 42, which each case breaks in exactly one way.
    devsock::tHeader header = devsock::makeHeader(devsock::eKind::Request, 42);
    const std::vector<std::uint8_t> bytes = c.bytes(header);

    std::vector<UniqueFd> fds;
    for (std::size_t i = 0; i < c.fds; ++i)
        fds.emplace_back(::eventfd(0, EFD_CLOEXEC));
    // The const_cast is only there because iovec's base pointer is non-const; sendmsg only reads
    // the bytes.
    iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr packet{};
    packet.msg_iov = &part;
    packet.msg_iovlen = 1;
    // The buffer has room for up to 32 descriptors and is aligned for cmsghdr so CMSG_FIRSTHDR can
    // use it. msg_controllen below claims only the space for the descriptors actually sent.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 32)] = {};
    // With no descriptors, msg_control stays null and the packet carries no ancillary data at all.
    if (!fds.empty())
    {
        packet.msg_control = control;
        packet.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* rights = CMSG_FIRSTHDR(&packet);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        // cmsg_len counts the descriptors without trailing padding, while msg_controllen above
        // uses CMSG_SPACE, which includes it.
        rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        for (std::size_t i = 0; i < fds.size(); ++i)
        {
            const int fd = fds[i].get();
            std::memcpy(CMSG_DATA(rights) + i * sizeof(int), &fd, sizeof fd);
        }
    }
    ASSERT_GE(::sendmsg(m_a.get(), &packet, 0), 0);

    // The count is taken after sending and before receiving, so any descriptor receiveMessage
    // takes in from the packet and fails to close shows up as a difference below. The test's own
    // copies in fds stay open throughout and cancel out.
    const std::size_t before = openDescriptors();
    tMessage received;
    std::int32_t why = 0;
    EXPECT_EQ(devsock::receiveMessage(m_b.get(), received, why), eReceived::Malformed);
    EXPECT_EQ(why, c.why);
    // On a malformed packet, none of its descriptors reach the caller.
    EXPECT_TRUE(received.fds.empty());
    EXPECT_EQ(openDescriptors(), before);
}

// Returns a changed copy and leaves the caller's header as it was, so each case can break a single
// field inline.
devsock::tHeader with(devsock::tHeader header, const std::function<void(devsock::tHeader&)>& change)
{
    change(header);
    return header;
}

const std::int32_t kInvalid = devsock::kStatusInvalidParameter;

INSTANTIATE_TEST_SUITE_P(
    Packets, MalformedTest,
    ::testing::Values(tBadPacket{"ShorterThanAHeader",
                                 [](devsock::tHeader h)
                                 {
                                     // Keeps only the first 20 bytes of the header; the one
                                     // descriptor sent along must still be closed.
                                     auto b = bytesOf(h);
                                     b.resize(20);
                                     return b;
                                 },
                                 1, kInvalid},
                      tBadPacket{"WrongMagic",
                                 [](devsock::tHeader h)
                                 { return bytesOf(with(h, [](auto& x) { x.magic = 0; })); },
                                 0, kInvalid},
                      tBadPacket{"OtherVersion",
                                 [](devsock::tHeader h)
                                 { return bytesOf(with(h, [](auto& x) { x.version = 7; })); },
                                 0, devsock::kStatusRevisionMismatch},
                      tBadPacket{"UnknownKind",
                                 [](devsock::tHeader h)
                                 { return bytesOf(with(h, [](auto& x) { x.kind = 0; })); },
                                 0, devsock::kStatusNotSupported},
                      tBadPacket{"ReservedWordSet",
                                 [](devsock::tHeader h)
                                 { return bytesOf(with(h, [](auto& x) { x.reserved = 1; })); },
                                 0, kInvalid},
                      tBadPacket{"DataLongerThanSaid",
                                 [](devsock::tHeader h)
                                 { return bytesOf(with(h, [](auto& x) { x.dataLength = 3; }), 4); },
                                 0, kInvalid},
                      tBadPacket{"DescriptorsWithoutRecords",
                                 [](devsock::tHeader h) { return bytesOf(h); }, 2, kInvalid},
                      tBadPacket{"RecordsWithoutDescriptors",
                                 [](devsock::tHeader h) {
                                     // One record is declared and its bytes follow, but the packet
                                     // carries no descriptor for it.
                                     return bytesOf(with(h, [](auto& x) { x.attachments = 1; }),
                                                    sizeof(devsock::tAttachment));
                                 },
                                 0, kInvalid},
                      tBadPacket{"TooManyAttachments",
                                 [](devsock::tHeader h)
                                 {
                                     // Declares and sends kMaxAttachments + 1 records with as many
                                     // descriptors, so the counts agree and only the limit is
                                     // broken.
                                     const std::uint32_t n = devsock::kMaxAttachments + 1;
                                     return bytesOf(with(h, [n](auto& x) { x.attachments = n; }),
                                                    n * sizeof(devsock::tAttachment));
                                 },
                                 devsock::kMaxAttachments + 1, kInvalid},
                      tBadPacket{"LongerThanAnyMessage",
                                 [](devsock::tHeader h)
                                 {
                                     // dataLength agrees with the bytes that follow; only the
                                     // kMaxData limit is exceeded.
                                     const std::uint32_t n = devsock::kMaxData + 1;
                                     return bytesOf(with(h, [n](auto& x) { x.dataLength = n; }), n);
                                 },
                                 0, kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing false as the fourth argument makes receiveMessage return WouldBlock on an empty socket
// instead of waiting. Once the peer end is closed, it reports Closed rather than a message.
TEST_F(MessagesTest, TheEndOfTheConnectionAndAnEmptySocketAreNoMessages)
{
    tMessage received;
    std::int32_t why = 0;
    EXPECT_EQ(devsock::receiveMessage(m_b.get(), received, why, false), eReceived::WouldBlock);
    m_a.reset();
    EXPECT_EQ(devsock::receiveMessage(m_b.get(), received, why), eReceived::Closed);
}

// sendMessage checks the message before anything is written. One record without a descriptor gives
// EINVAL, and so does data one byte over kMaxData; the last check shows that neither call put a
// packet on the socket.
TEST_F(MessagesTest, AMessageWhoseDescriptorsDoNotMatchItsRecordsIsNotSent)
{
    tMessage message;
    message.header = devsock::makeHeader(devsock::eKind::Request, 1);
    message.attachments.resize(1);
    EXPECT_EQ(devsock::sendMessage(m_a.get(), message), EINVAL);
    message.data.resize(devsock::kMaxData + 1);
    message.attachments.clear();
    EXPECT_EQ(devsock::sendMessage(m_a.get(), message), EINVAL);
    tMessage received;
    std::int32_t why = 0;
    EXPECT_EQ(devsock::receiveMessage(m_b.get(), received, why, false), eReceived::WouldBlock);
}
} // namespace
