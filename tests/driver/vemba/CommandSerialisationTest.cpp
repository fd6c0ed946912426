// Internal commands from two threads at once, on the real-time kernel: the second command is
// held until the first has its reply, so it can neither replace the id the first one awaits nor
// take its reply. Every step waits for a state, never for a time; the reply wait is long enough
// that no step can run into it.
#include "CommandSlotHarness.h"
#include "WaitUntil.h"

#include <km/BugCheck.h>
#include <km/Scheduler.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vemba_test
{
namespace
{

constexpr ULONG GENEROUS_TIMEOUT_MS = 60000;

struct tCommandRun
{
    Bytes command;
    Bytes reply = Bytes(2, 0);
    std::atomic<bool> finished{false};
    NTSTATUS status = STATUS_PENDING;
};

void runCommand(Vemba::InternalCommand& slot, CommandDevice& device, tCommandRun& run)
{
    run.status = slot.send(device, run.command.data(), static_cast<ULONG>(run.command.size()),
                           run.reply.data(), static_cast<ULONG>(run.reply.size()));
    run.finished = true;
}

// The control-in reader hands a message to the slot at dispatch level; returns whether it was
// taken.
bool deliver(Vemba::InternalCommand& slot, const Bytes& message)
{
    std::atomic<int> taken{-1};
    km::scheduler().queueDpc(
        [&]
        { taken = slot.offerReply(message.data(), static_cast<ULONG>(message.size())) ? 1 : 0; });
    EXPECT_TRUE(qxtest::waitUntil([&] { return taken >= 0; }));
    return taken == 1;
}

TEST(CommandSerialisationTest, ASecondCommandWaitsUntilTheFirstHasItsReply)
{
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    {
        km::LoadedDriver driver(bareDriverEntry, u"vembaslot");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        Vemba::InternalCommand slot(GENEROUS_TIMEOUT_MS);
        ASSERT_EQ(slot.init(nullptr), STATUS_SUCCESS);
        CommandDevice device(slot);

        tCommandRun features;
        features.command = {1};
        features.reply.assign(15, 0);
        tCommandRun start;
        start.command = {9, 1, 2, 0x70, 0, 1};

        std::thread first(runCommand, std::ref(slot), std::ref(device), std::ref(features));
        ASSERT_TRUE(qxtest::waitUntil([&] { return device.sent().size() == 1; }));
        std::thread second(runCommand, std::ref(slot), std::ref(device), std::ref(start));
        // The second command is under way: it holds a place at the slot's lock.
        ASSERT_TRUE(qxtest::waitUntil([&] { return slot.commandsUnderWay() == 2; }));

        // The first command still awaits its own id; a streaming reply now belongs to nobody,
        // and the second command has not been sent.
        EXPECT_EQ(slot.awaitedId(), 1);
        EXPECT_FALSE(deliver(slot, {9, 1}));
        EXPECT_EQ(device.sent().size(), 1u);
        EXPECT_FALSE(features.finished);

        Bytes featureReply = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0};
        EXPECT_TRUE(deliver(slot, featureReply));
        ASSERT_TRUE(qxtest::waitUntil([&] { return features.finished.load(); }));
        EXPECT_EQ(features.status, STATUS_SUCCESS);
        EXPECT_EQ(features.reply, featureReply);

        // Only now does the second command go out, awaiting its own id.
        ASSERT_TRUE(qxtest::waitUntil([&] { return device.sent().size() == 2; }));
        EXPECT_EQ(device.awaitedAtSend(), (std::vector<UCHAR>{1, 9}));
        EXPECT_FALSE(deliver(slot, featureReply));
        EXPECT_TRUE(deliver(slot, {9, 1}));
        first.join();
        second.join();
        EXPECT_EQ(start.status, STATUS_SUCCESS);
        EXPECT_EQ(start.reply, (Bytes{9, 1}));
        EXPECT_EQ(slot.commandsUnderWay(), 0);
    }
    for (const km::BugCheckRecord& record : km::bugChecks())
    {
        ADD_FAILURE() << "bug check " << std::hex << record.code << ": " << record.message;
    }
    km::shutdownKernel();
}

} // namespace
} // namespace vemba_test
