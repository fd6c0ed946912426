// Changing the sample rate or the buffer configuration while clients stream: the device is told
// to stop, the counters are cleared, every client learns its reset reason, the settings are
// saved, and a new mapping at the new size streams again.
#include "Diagnostics.h"
#include "ReadOnlyFolder.h"
#include "StreamingMachine.h"

#include <km/DebugLog.h>

#include <sim/SequenceSignal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

using namespace streaming;

// Two mapped clients streaming at 48 kHz, preset 6 and a 1 ms USB buffer, with a nonzero underrun
// count so a settings change can be seen to clear it.
struct Streaming
{
    StreamingMachine machine;
    std::unique_ptr<SharedBufferClient> first;
    std::unique_ptr<SharedBufferClient> second;

    Streaming()
    {
        machine.setRate(48000);
        machine.setBufferConfig({6, 0, 1});
        first = machine.client();
        second = machine.client();
        for (auto* client : {first.get(), second.get()})
        {
            EXPECT_EQ(client->registerClient(), STATUS_SUCCESS);
            EXPECT_EQ(client->map(), STATUS_SUCCESS);
        }
        // One client falls behind for a while, so there are counters to clear.
        machine.run(100);
        // Stalling the first client for 50 ms makes it miss periods, which raises clientUnderruns.
        first->stalled = true;
        machine.run(50);
        first->stalled = false;
        EXPECT_GT(machine.status().clientUnderruns, 0u);
        EXPECT_TRUE(machine.device->isStreaming());
    }
    // Closes both handles however the test ended, so the machine is torn down with no client left
    // open.
    ~Streaming()
    {
        first->close();
        second->close();
    }

    void expectStoppedAndReset(uint32_t reason)
    {
        EXPECT_FALSE(machine.device->isStreaming());
        ASSERT_TRUE(machine.device->lastStreamingCommand());
        EXPECT_TRUE(machine.device->lastStreamingCommand()->isStop());
        const tDriverStatus status = machine.status();
        EXPECT_EQ(status.clientUnderruns, 0u);
        EXPECT_EQ(status.state, DRIVER_STATE_IDLE);
        for (auto* client : {first.get(), second.get()})
        {
            // Exactly one notification per client per change; the second read of resetReason
            // returns 0, so reading the reason also clears it.
            EXPECT_EQ(client->notifications(), 1u);
            EXPECT_EQ(client->resetReason(), reason);
            EXPECT_EQ(client->resetReason(), 0u);
        }
    }

    // Both clients map again at the new size; the stream is the clients' own once more.
    void expectStreamsAgain(uint32_t rate, uint32_t frames)
    {
        // Statistics are cleared before remapping so the gap and marker counts cover only the new
        // stream.
        machine.device->resetStats();
        for (auto* client : {first.get(), second.get()})
        {
            // Before mapping again, the stream info a client reads must already report the new
            // period size.
            EXPECT_EQ(client->streamInfo().frames, frames);
            client->signal = [](uint32_t ch, uint64_t n)
            { return QX::SIM::sequenceSample(ch, n) / 2; };
            EXPECT_EQ(client->map(), STATUS_SUCCESS);
        }
        machine.run(400);
        EXPECT_TRUE(machine.device->isStreaming());
        EXPECT_EQ(machine.device->sampleRate(), rate);
        const QX::SIM::tOutputStats out = machine.device->outputStats();
        EXPECT_EQ(out.gaps, 0u);
        EXPECT_EQ(out.markerErrors, 0u);
        // Two halves of the signal, mapped a moment apart, make no valid sequence; that the
        // sum is the clients' is told by the clients' period clocks running.
        EXPECT_GT(first->periodEvents(), 10u);
        EXPECT_GT(second->periodEvents(), 10u);
        EXPECT_EQ(machine.status().state, DRIVER_STATE_STREAMING);
    }
};

TEST(SettingsChange, ANewSampleRateResetsEveryClientWithReasonAll)
{
    Streaming s;
    s.machine.setRate(96000);
    s.expectStoppedAndReset(RESET_REASON_ALL);
    EXPECT_EQ(s.machine.storedSetting(u"SampleRate"), 96000u);
    EXPECT_EQ(s.machine.storedSetting(u"BufferSize"), 512u); // preset 6 of the 96 kHz list
    EXPECT_EQ(s.first->streamInfo().sampleRate, 96000u);
    s.expectStreamsAgain(96000, 512);
}

TEST(SettingsChange, ANewBufferSizeAtTheSameUsbLengthGivesReasonBufferSize)
{
    Streaming s;
    s.machine.setBufferConfig({3, 0, 1});
    s.expectStoppedAndReset(RESET_REASON_BUFFER_SIZE);
    EXPECT_EQ(s.machine.storedSetting(u"BufferSizePreset"), 3u);
    // Preset 3 at 48 kHz resolves to 96 frames, which both the saved BufferSize and the remapped
    // stream info must show.
    EXPECT_EQ(s.machine.storedSetting(u"BufferSize"), 96u);
    s.expectStreamsAgain(48000, 96);
}

TEST(SettingsChange, ANewUsbLengthGivesReasonAll)
{
    Streaming s;
    // Same preset with the USB buffer going from 1 ms to 2 ms: the period stays 256 frames, yet
    // the reason is RESET_REASON_ALL rather than RESET_REASON_BUFFER_SIZE.
    s.machine.setBufferConfig({6, 0, 2});
    s.expectStoppedAndReset(RESET_REASON_ALL);
    EXPECT_EQ(s.machine.storedSetting(u"USBBufferMS"), 2u);
    s.expectStreamsAgain(48000, 256);
}

TEST(SettingsChange, AnOldMappingDoesNotStreamAtTheNewSettings)
{
    Streaming s;
    // Only the buffer configuration changes; the clients keep their old mappings.
    s.machine.setBufferConfig({3, 0, 1});
    // The clients have not mapped again: nothing streams, whatever their buffers hold.
    s.machine.run(200);
    EXPECT_FALSE(s.machine.device->isStreaming());
    EXPECT_EQ(s.machine.status().state, DRIVER_STATE_IDLE);
}

TEST(SettingsChange, ReasonsPileUpUntilRead)
{
    // The client is registered but never reads between the two changes, so the second reason lands
    // on an unread first one. Row one: two size changes at 1 ms stay RESET_REASON_BUFFER_SIZE. Row
    // two: the USB length moves to 2 ms, giving RESET_REASON_ALL. Row three: the first change
    // already moves the length, so the later size-only change cannot lower the result below
    // RESET_REASON_ALL.
    struct Case
    {
        tBufferConfig firstChange;
        tBufferConfig secondChange;
        uint32_t read;
    };
    const Case cases[] = {
        {{5, 0, 1}, {3, 0, 1}, RESET_REASON_BUFFER_SIZE},
        {{5, 0, 1}, {5, 0, 2}, RESET_REASON_ALL},
        {{5, 0, 2}, {3, 0, 2}, RESET_REASON_ALL},
    };
    for (const Case& c : cases)
    {
        // A fresh machine per row keeps one row's reasons out of the next.
        StreamingMachine machine;
        machine.setBufferConfig({6, 0, 1});
        auto client = machine.client();
        ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
        machine.setBufferConfig(c.firstChange);
        machine.setBufferConfig(c.secondChange);
        EXPECT_EQ(client->resetReason(), c.read);
        client->close();
    }
}

TEST(SettingsChange, TheSameSettingsAgainNotifyNobodyButAreSaved)
{
    StreamingMachine machine;
    machine.setRate(48000);
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    // Wiping the registry folder before repeating the same rate shows the unchanged request still
    // writes the setting, which is read back below although no client is notified.
    std::filesystem::remove_all(machine.registryFolder);
    std::filesystem::create_directories(machine.registryFolder);
    machine.setRate(48000);
    EXPECT_EQ(client->notifications(), 0u);
    EXPECT_EQ(client->resetReason(), 0u);
    EXPECT_EQ(machine.storedSetting(u"SampleRate"), 48000u);
    client->close();
}

TEST(SettingsChange, ChangesTheRegistryCannotKeepStandAndEachFailedSaveIsReported)
{
    StreamingMachine machine;
    machine.setRate(48000);
    machine.setBufferConfig({6, 0, 1});
    // Each change differs from the settings made just above, so each one would be saved if the
    // folder allowed it.
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"sample rate", [&] { machine.setRate(96000); }},
        {"buffer configuration",
         [&] {
             machine.setBufferConfig({3, 0, 2});
         }},
    };
    const std::string report = "USBAudioDevice::saveSettings: saveStreamingSettings() failed";
    // Debug level 1 lets the failed save's report reach the debug log searched below.
    g_nDebugLevel = 1;
    for (const auto& change : changes)
    {
        // Cleared per change, so a report found belongs to that change.
        km::clearDebugLog();
        {
            // The folder refuses writes only within this block, so the change's save fails while
            // the registry reads after the loop still work.
            qxtest::ReadOnlyFolder readOnly(machine.registryFolder);
            ASSERT_TRUE(readOnly.refuses()) << change.name;
            change.change(); // succeeds: the request itself asserts that
        }
        EXPECT_NE(km::debugText().find(report), std::string::npos) << change.name;
    }
    g_nDebugLevel = 0;
    // In force, though not kept.
    auto client = machine.client();
    ASSERT_EQ(client->registerClient(), STATUS_SUCCESS);
    EXPECT_EQ(client->streamInfo().sampleRate, 96000u);
    client->close();
    EXPECT_EQ(machine.storedSetting(u"SampleRate"), 48000u);
    EXPECT_EQ(machine.storedSetting(u"USBBufferMS"), 1u);
}

TEST(SettingsChange, EveryRegisteredClientIsNotifiedEvenBeyondThirtyTwo)
{
    StreamingMachine machine;
    std::vector<std::unique_ptr<SharedBufferClient>> clients;
    // 33 clients, one more than 32, so every one, the last included, must get one notification and
    // RESET_REASON_ALL after the rate change.
    for (int i = 0; i < 33; ++i)
    {
        clients.push_back(machine.client());
        ASSERT_EQ(clients.back()->registerClient(), STATUS_SUCCESS);
    }
    machine.setRate(88200);
    for (auto& client : clients)
    {
        EXPECT_EQ(client->notifications(), 1u);
        EXPECT_EQ(client->resetReason(), RESET_REASON_ALL);
        client->close();
    }
}

} // namespace
