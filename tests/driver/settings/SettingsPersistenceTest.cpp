/*
 * Checks that settings saved on device removal come back when a new driver and device load them.
 * It runs a round trip over every rate, USB length and preset combination, checks the exact values
 * and order a save writes, and checks that two devices of one driver keep separate keys. Between
 * plug-in and removal the tests change the engine state directly.
 */
#include "SettingsHarness.h"

#include <qorx4/BufferPresets.h>

#include <vector>

namespace
{

using QX::Registry::Hive;
using settings::engine;
using settings::Machine;
using settings::SettingsTest;

// A rate paired with the buffer configuration built for it, as the engine holds them together.
struct Settings
{
    ULONG sampleRate;
    tBufferConfig bufferConfig;
};

// Every stored rate and USB length, each with the first and the last preset the interface
// accepts and with a custom frame count.
std::vector<Settings> settingsToKeep()
{
    std::vector<Settings> all;
    for (ULONG rate : {44100u, 48000u, 88200u, 96000u, 192000u})
    {
        // Both ends of the USB length range are included.
        for (ULONG usbBufferMs = USB_BUFFER_MS_MIN; usbBufferMs <= USB_BUFFER_MS_MAX; ++usbBufferMs)
        {
            for (ULONG preset : {0u, BUFFER_PRESET_MAX_ACCEPTED, BUFFER_PRESET_CUSTOM})
            {
                // 1000 is the custom frame count kept for BUFFER_PRESET_CUSTOM; the USB length of
                // 0 is replaced by applyPreset.
                tBufferConfig config = {preset, 1000, 0};
                // applyPreset reports whether it accepts the combination, and a refused one would
                // not round-trip a real setting, so it is checked here.
                EXPECT_TRUE(config.applyPreset(preset, rate, usbBufferMs));
                all.push_back({rate, config});
            }
        }
    }
    return all;
}

TEST_F(SettingsTest, SettingsSurviveUnloadingAndReloadingTheDriver)
{
    for (const Settings& kept : settingsToKeep())
    {
        SCOPED_TRACE(testing::Message()
                     << kept.sampleRate << " Hz, preset " << kept.bufferConfig.presetIndex << ", "
                     << kept.bufferConfig.frames << " frames, " << kept.bufferConfig.usbBufferMs
                     << " ms");
        {
            Machine machine;
            ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
            // Set after plug-in, since the load in prepareHardware would otherwise overwrite them.
            engine().sampleRate = kept.sampleRate;
            engine().bufferConfig = kept.bufferConfig;
            // Removing the device releases its hardware, which saves; then the driver is
            // unloaded and the kernel shut down.
        }
        // The engine singleton outlives the Machine, so its save counters can still be read after
        // the block.
        EXPECT_EQ(engine().saves, 1);
        EXPECT_EQ(engine().saveStatus, STATUS_SUCCESS);

        // A second Machine loads the driver anew, and its deviceAdd resets the engine, so only a
        // load from the registry can bring the values back.
        Machine machine;
        ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
        EXPECT_EQ(engine().loadStatus, STATUS_SUCCESS);
        EXPECT_EQ(engine().sampleRate, kept.sampleRate);
        EXPECT_EQ(engine().bufferConfig.presetIndex, kept.bufferConfig.presetIndex);
        EXPECT_EQ(engine().bufferConfig.frames, kept.bufferConfig.frames);
        EXPECT_EQ(engine().bufferConfig.usbBufferMs, kept.bufferConfig.usbBufferMs);
    }
}

TEST_F(SettingsTest, SaveWritesFiveDwordsWithVersionTwoInItsOrder)
{
    const Settings written = {96000, {BUFFER_PRESET_CUSTOM, 333, 2}};
    {
        Machine machine;
        ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
        // Deleting the key after the load makes the save on removal build it from nothing, so the
        // listing holds only what that save wrote.
        store().deleteTree(Hive::LocalMachine, machine.keyPath());
        engine().sampleRate = written.sampleRate;
        engine().bufferConfig = written.bufferConfig;
    }
    // This Machine is never plugged in; it only supplies the key path for the same node names.
    Machine machine;
    QX::Registry::Result<std::vector<QX::Registry::NamedValue>> values =
        store().values(Hive::LocalMachine, machine.keyPath());
    ASSERT_TRUE(values.ok()) << values.status().message();
    const std::vector<QX::Registry::NamedValue> expected = {
        {u"Version", QX::Registry::Value::fromDword(2)},
        {u"SampleRate", QX::Registry::Value::fromDword(written.sampleRate)},
        {u"BufferSize", QX::Registry::Value::fromDword(written.bufferConfig.frames)},
        {u"BufferSizePreset", QX::Registry::Value::fromDword(written.bufferConfig.presetIndex)},
        {u"USBBufferMS", QX::Registry::Value::fromDword(written.bufferConfig.usbBufferMs)},
    };
    // The vectors compare in order, so the listing must match both the values and their order.
    EXPECT_EQ(values.value(), expected);
}

TEST_F(SettingsTest, EachDeviceKeepsItsOwnSettings)
{
    {
        Machine machine;
        // A second node with the same hardware ID but another instance name gets a key of its own.
        km::DeviceNode second(machine.driver, u"USB\\VID_2A39&PID_0104", u"K3");
        ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
        engine().sampleRate = 88200;
        // Removing the first node saves 88200 to its key before the second node starts.
        ASSERT_EQ(machine.node.remove(), STATUS_SUCCESS);
        ASSERT_EQ(second.plugIn(), STATUS_SUCCESS);
        // deviceAdd reset the engine and the second key holds nothing yet, so the second device
        // keeps the default 44100.
        EXPECT_EQ(engine().sampleRate, 44100u);
        // This value is saved to the second device's key when the block ends.
        engine().sampleRate = 48000;
    }
    Machine machine;
    ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
    // The first node's name again, so the first key is read: 88200, not the 48000 saved last.
    EXPECT_EQ(engine().sampleRate, 88200u);
}

} // namespace
