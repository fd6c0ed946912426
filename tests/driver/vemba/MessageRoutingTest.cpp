// Messages from the device: a reply goes to the internal command that awaits it first, then to
// the oldest waiting message request of any handle, else nowhere; events go to every open
// handle; ignored ids go nowhere. And what a program may send: the allowed command mask, the
// ids that wait for a reply, the ids never sent that way.
#include "VembaMachine.h"

#include <usb/Faults.h>
#include <usb/HostController.h>

#include <gtest/gtest.h>

#include <cstring>

namespace vemba_test
{
namespace
{

using Mode = QX::SIM::tReplyPolicy::eMode;
constexpr LONGLONG MS = km::MILLISECOND_TIME;

// Each test starts from a machine that SetUp has already plugged in successfully.
class MessageRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(machine.plugIn(), STATUS_SUCCESS); }

    VembaMachine::tPending sendMessage(const File& file, const Bytes& message,
                                       size_t outputLength = 32)
    {
        VembaMachine::tPending pending =
            machine.controlAsync(file, IOCTL_USB_SEND_MESSAGE, message, outputLength);
        machine.clock().settle();
        return pending;
    }
    // The device sends message now and the clock runs until it has been read.
    void fromDevice(const Bytes& message)
    {
        machine.device->injectMessage(message);
        // Gives up after 100 ms; the two extra microframes let completions that follow the read
        // run before the test checks.
        machine.clock().runUntil([this] { return machine.device->messagesWaiting() == 0; },
                                 100 * MS);
        machine.clock().runMicroframes(2);
    }
    NTSTATUS setDepth(const File& file, uint32_t depth)
    {
        Bytes input(4);
        // The depth goes in as 4 bytes in host byte order.
        std::memcpy(input.data(), &depth, 4);
        return machine.control(file, IOCTL_USB_SET_EVENT_QUEUE_DEPTH, input).status;
    }
    VembaMachine::tPending startRead(const File& file)
    {
        // Settled so that an event already queued for the handle completes the read at once;
        // otherwise it stays pending.
        VembaMachine::tPending read = machine.controlAsync(file, IOCTL_USB_READ_EVENT, {}, 64);
        machine.clock().settle();
        return read;
    }
    size_t sentCount(const Bytes& message) const
    {
        // Counts exact matches over everything the device received, so a message sent twice counts
        // 2.
        size_t count = 0;
        for (const Bytes& m : machine.device->receivedMessages())
        {
            count += m == message ? 1 : 0;
        }
        return count;
    }

    VembaMachine machine;
};

TEST_F(MessageRoutingTest, AFeaturesRequestPendsUntilTheReplyAndReturnsIt)
{
    File file = machine.open();
    VembaMachine::tPending request = sendMessage(file, {1, 0});
    EXPECT_FALSE(request.done());
    // With the device's default reply policy, the features reply arrives within 5 ms.
    machine.clock().runForMilliseconds(5);
    ASSERT_TRUE(request.done());
    EXPECT_EQ(request.status(), STATUS_SUCCESS);
    const QX::SIM::tFeatures features = QX::SIM::AudioInterface::defaultFeatures();
    EXPECT_EQ(request.returned(), Bytes(features.begin(), features.end()));
    EXPECT_EQ(machine.device->receivedMessages().back(), (Bytes{1, 0}));
}

struct tSendCase
{
    const char* name;
    ULONG mask;
    UCHAR id;
    enum eOutcome
    {
        Refused, // STATUS_INVALID_PARAMETER, not sent
        Sent,    // sent and completed at once
        Waits,   // sent, waits for its reply
    } outcome;
};

void PrintTo(const tSendCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendMessageTest : public MessageRoutingTest, public ::testing::WithParamInterface<tSendCase>
{
};

TEST_P(SendMessageTest, TheMaskAndTheIdDecideWhatIsSent)
{
    const tSendCase& c = GetParam();
    // The mask reads as one bit per id: 3 allows ids 0 and 1 only, so 5 and 9 are refused with it.
    machine.protocolDevice().setAllowedCommandMask(c.mask);
    // The device keeps its answers to itself here.
    machine.device->setReplyPolicy(c.id, {Mode::eWithhold, {}});
    File file = machine.open();
    const Bytes message = {c.id, 0x11, 0x22};
    VembaMachine::tPending request = sendMessage(file, message);
    // Gives a sent message time to reach the device and a Sent request time to complete.
    machine.clock().runForMilliseconds(3);
    switch (c.outcome)
    {
    case tSendCase::Refused:
        ASSERT_TRUE(request.done());
        EXPECT_EQ(request.status(), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(sentCount(message), 0u);
        break;
    case tSendCase::Sent:
        ASSERT_TRUE(request.done());
        EXPECT_EQ(request.status(), STATUS_SUCCESS);
        EXPECT_EQ(request.returned(), Bytes{});
        EXPECT_EQ(sentCount(message), 1u);
        break;
    case tSendCase::Waits:
        EXPECT_FALSE(request.done());
        EXPECT_EQ(sentCount(message), 1u);
        fromDevice({c.id, 0x33});
        ASSERT_TRUE(request.done());
        EXPECT_EQ(request.status(), STATUS_SUCCESS);
        EXPECT_EQ(request.returned(), (Bytes{c.id, 0x33}));
        break;
    }
}

constexpr ULONG ALL = 0xFFFFFFFF;
// With every bit set, 5 and 12 are sent without a wait, 9, 13 and 20 wait, and 3, 7, 10 and 21 are
// refused whatever the mask; 40 lies beyond the 32 bits of the mask.
INSTANTIATE_TEST_SUITE_P(
    Ids, SendMessageTest,
    ::testing::Values(tSendCase{"ZeroWaits", 3, 0, tSendCase::Waits},
                      tSendCase{"NineNotInTheMask", 3, 9, tSendCase::Refused},
                      tSendCase{"FiveNotInTheMask", 3, 5, tSendCase::Refused},
                      tSendCase{"FiveAllowedIsSent", ALL, 5, tSendCase::Sent},
                      tSendCase{"TwelveAllowedIsSent", ALL, 12, tSendCase::Sent},
                      tSendCase{"NineAllowedWaits", ALL, 9, tSendCase::Waits},
                      tSendCase{"ThirteenAllowedWaits", ALL, 13, tSendCase::Waits},
                      tSendCase{"TwentyAllowedWaits", ALL, 20, tSendCase::Waits},
                      tSendCase{"EventIdNeverSent", ALL, 3, tSendCase::Refused},
                      tSendCase{"MidiOutputNeverSent", ALL, 7, tSendCase::Refused},
                      tSendCase{"TenNeverSent", ALL, 10, tSendCase::Refused},
                      tSendCase{"TwentyOneNeverSent", ALL, 21, tSendCase::Refused},
                      tSendCase{"BeyondTheMaskWidth", ALL, 40, tSendCase::Refused}),
    [](const ::testing::TestParamInfo<tSendCase>& info) { return std::string(info.param.name); });

TEST_F(MessageRoutingTest, AnEmptyMessageIsRefused)
{
    File file = machine.open();
    EXPECT_EQ(machine.control(file, IOCTL_USB_SEND_MESSAGE, {}).status, STATUS_INVALID_PARAMETER);
}

TEST_F(MessageRoutingTest, TheWaitingInternalCommandTakesItsReplyBeforeAnyRequest)
{
    machine.device->setReplyPolicy(1, {Mode::eWithhold, {}});
    File file = machine.open();
    VembaMachine::tPending request = sendMessage(file, {1});
    ASSERT_FALSE(request.done());

    // While the driver reads the features again, the device's reply arrives 2 ms later.
    const Bytes first = {1, 0xA, 0xB};
    machine.device->injectMessage(first, 16);
    Vemba::tDeviceFeatures features{};
    // The program's request was waiting for id 1 first, yet this internal read gets the reply {1,
    // A, B}.
    EXPECT_EQ(machine.protocolDevice().readDeviceFeatures(features), STATUS_SUCCESS);
    EXPECT_EQ(Bytes(features.bytes, features.bytes + 3), first);
    EXPECT_FALSE(request.done());

    // The next reply with that id is the request's.
    fromDevice({1, 0xC});
    ASSERT_TRUE(request.done());
    EXPECT_EQ(request.returned(), (Bytes{1, 0xC}));
}

TEST_F(MessageRoutingTest, RepliesGoToTheOldestWaitingRequestOfAnyHandle)
{
    File a = machine.open();
    File b = machine.open();
    machine.device->setReplyPolicy(0, {Mode::eWithhold, {}});
    // Sent before fromA, so it is the oldest request waiting for id 0, even though it comes from
    // the other handle.
    VembaMachine::tPending fromB = sendMessage(b, {0, 1});
    VembaMachine::tPending fromA = sendMessage(a, {0, 2});
    VembaMachine::tPending featuresFromA = sendMessage(a, {1});
    // Set only after the features request was sent, so that request was answered by the device as
    // usual.
    machine.device->setReplyPolicy(1, {Mode::eWithhold, {}});

    fromDevice({0, 0x51});
    ASSERT_TRUE(fromB.done());
    EXPECT_EQ(fromB.returned(), (Bytes{0, 0x51}));
    EXPECT_FALSE(fromA.done());
    fromDevice({0, 0x52});
    ASSERT_TRUE(fromA.done());
    EXPECT_EQ(fromA.returned(), (Bytes{0, 0x52}));
    // The features request was answered by the device on its own.
    EXPECT_TRUE(featuresFromA.done());
}

TEST_F(MessageRoutingTest, AReplyLongerThanTheOutputIsCut)
{
    File file = machine.open();
    machine.device->setReplyPolicy(0, {Mode::eWithhold, {}});
    // Room for 3 bytes only; the 6-byte reply is cut to its first 3 and the request still
    // succeeds.
    VembaMachine::tPending request = sendMessage(file, {0}, 3);
    fromDevice({0, 1, 2, 3, 4, 5});
    ASSERT_TRUE(request.done());
    EXPECT_EQ(request.status(), STATUS_SUCCESS);
    EXPECT_EQ(request.returned(), (Bytes{0, 1, 2}));
}

TEST_F(MessageRoutingTest, EventsReachEveryHandleAndRepliesAndIgnoredIdsNone)
{
    File a = machine.open();
    File b = machine.open();
    // With a queue depth of 4, b keeps events although it has no read pending; a relies on its
    // pending read.
    ASSERT_EQ(setDepth(b, 4), STATUS_SUCCESS);
    VembaMachine::tPending readA = startRead(a);

    // A reply nobody waits for, and ids the driver ignores, reach no handle.
    for (UCHAR id : {UCHAR(20), UCHAR(5), UCHAR(19), UCHAR(21), UCHAR(0xFF)})
    {
        fromDevice({id, 1});
    }
    EXPECT_FALSE(readA.done());

    // Event id 3 completes a's pending read and is also queued for b.
    fromDevice({3, 0x77});
    ASSERT_TRUE(readA.done());
    EXPECT_EQ(readA.returned(), (Bytes{3, 0x77}));
    VembaMachine::tPending readB = startRead(b);
    ASSERT_TRUE(readB.done());
    EXPECT_EQ(readB.returned(), (Bytes{3, 0x77}));
    // Nothing else was kept for b.
    VembaMachine::tPending again = startRead(b);
    EXPECT_FALSE(again.done());
}

TEST_F(MessageRoutingTest, AFailedSendCompletesExactlyTheRequestThatWasSent)
{
    machine.device->setReplyPolicy(0, {Mode::eWithhold, {}});
    File file = machine.open();
    // An earlier request of the same handle waits for the same id.
    VembaMachine::tPending earlier = sendMessage(file, {0, 1});
    ASSERT_FALSE(earlier.done());

    QX::USB::tFault refuse;
    refuse.kind = QX::USB::eFault::eRefuseSubmit;
    refuse.endpoint = 0x01;
    refuse.ioStatus = QX::USB::kIoUnsuccessful;
    // Makes the next submit on endpoint 0x01 fail, so the request that follows is refused on its
    // way out.
    machine.bus->controller().injectFault(refuse);
    VembaMachine::tPending failed = sendMessage(file, {0, 2});
    machine.clock().runForMilliseconds(2);
    ASSERT_TRUE(failed.done());
    EXPECT_FALSE(NT_SUCCESS(failed.status()));
    // The refusal completes only the request that was refused; the earlier request with the same
    // id and handle keeps waiting.
    EXPECT_FALSE(earlier.done());

    // The earlier request still gets its reply.
    fromDevice({0, 9});
    ASSERT_TRUE(earlier.done());
    EXPECT_EQ(earlier.status(), STATUS_SUCCESS);
    EXPECT_EQ(earlier.returned(), (Bytes{0, 9}));
}

TEST_F(MessageRoutingTest, WaitingRequestsEndWithTheirHandle)
{
    machine.device->setReplyPolicy(0, {Mode::eWithhold, {}});
    File file = machine.open();
    VembaMachine::tPending request = sendMessage(file, {0});
    // Closing the handle cancels its waiting request within a millisecond, although the device
    // never replies.
    file->close();
    machine.clock().runForMilliseconds(1);
    ASSERT_TRUE(request.done());
    EXPECT_EQ(request.status(), STATUS_CANCELLED);
}

} // namespace
} // namespace vemba_test
