// The internal command slot on the virtual clock: one command waits for its reply, a device
// that does not answer costs 500 ms and STATUS_IO_TIMEOUT, and a time-out leaves nothing
// behind for the next command.
#include "CommandSlotHarness.h"

#include <km/BugCheck.h>
#include <km/Scheduler.h>

#include <gtest/gtest.h>

namespace vemba_test
{
namespace
{

constexpr LONGLONG MS = km::MILLISECOND_TIME;

class InternalCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_driver = std::make_unique<km::LoadedDriver>(bareDriverEntry, u"vembaslot");
        ASSERT_EQ(m_driver->status(), STATUS_SUCCESS);
        ASSERT_EQ(slot.init(nullptr), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        device.reset();
        m_driver.reset();
        for (const km::BugCheckRecord& record : km::bugChecks())
        {
            ADD_FAILURE() << "bug check " << std::hex << record.code << ": " << record.message;
        }
    }

    struct tOutcome
    {
        NTSTATUS status;
        Bytes reply;
        LONGLONG elapsed;
    };

    tOutcome send(const Bytes& command, size_t replyLength)
    {
        tOutcome outcome{};
        outcome.reply.assign(replyLength, 0xAA);
        LONGLONG start = km::scheduler().now();
        outcome.status = slot.send(*device, command.data(), static_cast<ULONG>(command.size()),
                                   outcome.reply.data(), static_cast<ULONG>(outcome.reply.size()));
        outcome.elapsed = km::scheduler().now() - start;
        return outcome;
    }

    km::VirtualKernel kernel;
    Vemba::InternalCommand slot;
    std::unique_ptr<CommandDevice> device = std::make_unique<CommandDevice>(slot);

private:
    std::unique_ptr<km::LoadedDriver> m_driver;
};

struct tAnswerCase
{
    const char* name;
    Bytes command;
    Bytes reply;
    size_t replyLength;
    LONGLONG delay;
    Bytes expected; // reply buffer afterwards (0xAA where nothing was written)
};

void PrintTo(const tAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnsweredCommandTest : public InternalCommandTest,
                            public ::testing::WithParamInterface<tAnswerCase>
{
};

TEST_P(AnsweredCommandTest, TheReplyOfTheAwaitedIdEndsTheWait)
{
    const tAnswerCase& c = GetParam();
    device->planReply(c.reply, c.delay);
    tOutcome outcome = send(c.command, c.replyLength);
    EXPECT_EQ(outcome.status, STATUS_SUCCESS);
    EXPECT_EQ(outcome.reply, c.expected);
    // The wait ends with the reply, not with the time-out.
    EXPECT_LT(outcome.elapsed, c.delay + 2 * km::MICROFRAME_TIME);
    EXPECT_EQ(device->sent(), std::vector<Bytes>{c.command});
    EXPECT_EQ(device->awaitedAtSend(), std::vector<UCHAR>{c.command[0]});
    EXPECT_EQ(slot.awaitedId(), Vemba::InternalCommand::NO_REPLY_AWAITED);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AnsweredCommandTest,
    ::testing::Values(
        tAnswerCase{"Whole", {9, 1, 2, 0x70, 0, 1}, {9, 1}, 2, 1 * MS, {9, 1}},
        tAnswerCase{"LongerThanTheBuffer", {1}, {1, 2, 3, 4, 5, 6}, 4, 3 * MS, {1, 2, 3, 4}},
        tAnswerCase{"ShorterThanTheBuffer", {9, 255, 0, 0, 0, 1}, {9}, 2, 2 * MS, {9, 0xAA}},
        tAnswerCase{"JustBeforeTheTimeOut", {1}, {1, 7}, 2, 495 * MS, {1, 7}}),
    [](const ::testing::TestParamInfo<tAnswerCase>& info) { return std::string(info.param.name); });

TEST_F(InternalCommandTest, ADeviceThatNeverAnswersTimesOutAfterHalfASecond)
{
    tOutcome outcome = send({1}, 15);
    EXPECT_EQ(outcome.status, STATUS_IO_TIMEOUT);
    EXPECT_GE(outcome.elapsed, 500 * MS);
    // A timed wait ends on the first clock tick after its deadline.
    EXPECT_LT(outcome.elapsed, 500 * MS + 16 * MS);
    EXPECT_EQ(outcome.reply, Bytes(15, 0xAA));
    EXPECT_EQ(slot.awaitedId(), Vemba::InternalCommand::NO_REPLY_AWAITED);
}

TEST_F(InternalCommandTest, AReplyOfAnotherIdIsNotTaken)
{
    device->planReply({2, 1}, 1 * MS);
    tOutcome outcome = send({9, 1, 2, 0x70, 0, 1}, 2);
    EXPECT_EQ(outcome.status, STATUS_IO_TIMEOUT);
    EXPECT_EQ(device->taken(), std::vector<bool>{false});
}

TEST_F(InternalCommandTest, AFailedSendReturnsItsStatusAtOnceAndFreesTheSlot)
{
    device->failNextSend(STATUS_DEVICE_NOT_CONNECTED);
    tOutcome outcome = send({1}, 15);
    EXPECT_EQ(outcome.status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(outcome.elapsed, 0);
    EXPECT_EQ(slot.awaitedId(), Vemba::InternalCommand::NO_REPLY_AWAITED);
    // A reply arriving now belongs to nobody.
    device->deliverAt({1, 5}, km::scheduler().now());
    kernel.clock().runMicroframes(2);
    EXPECT_EQ(device->taken(), std::vector<bool>{false});
}

TEST_F(InternalCommandTest, AnEmptyCommandIsRefusedUnsent)
{
    UCHAR reply[2] = {};
    EXPECT_EQ(slot.send(*device, reply, 0, reply, 2), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(device->sent().empty());
}

TEST_F(InternalCommandTest, ALateReplyAfterATimeOutIsNotTakenByTheNextCommand)
{
    // The first start command gets no answer in time; its reply {9, 1} comes 100 ms late,
    // while the next command with the same id waits for its own answer {9, 0}.
    tOutcome first = send({9, 1, 2, 0x70, 0, 1}, 2);
    ASSERT_EQ(first.status, STATUS_IO_TIMEOUT);
    device->deliverAt({9, 1}, km::scheduler().now() + 100 * MS);
    kernel.clock().runFor(150 * MS);
    EXPECT_EQ(device->taken(), std::vector<bool>{false});

    device->planReply({9, 0}, 4 * MS);
    tOutcome second = send({9, 255, 0, 0, 0, 1}, 2);
    EXPECT_EQ(second.status, STATUS_SUCCESS);
    EXPECT_EQ(second.reply, (Bytes{9, 0}));
    EXPECT_GE(second.elapsed, 4 * MS);
}

TEST_F(InternalCommandTest, EveryTimeOutIsCountedFromItsOwnCommand)
{
    // Back-to-back unanswered commands each wait their full half second.
    for (int i = 0; i < 3; ++i)
    {
        tOutcome outcome = send({1}, 15);
        EXPECT_EQ(outcome.status, STATUS_IO_TIMEOUT) << i;
        EXPECT_GE(outcome.elapsed, 500 * MS) << i;
    }
    EXPECT_EQ(device->sent().size(), 3u);
}

} // namespace
} // namespace vemba_test
