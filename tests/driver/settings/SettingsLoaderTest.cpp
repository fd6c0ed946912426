/*
 * Checks which stored values loadStreamingSettings accepts. Each case writes values into the
 * device's software key, plugs a fresh device in and compares the engine's rate and buffer
 * configuration with the expected outcome, so a rejected value shows up as its default. A second
 * test replaces the hive file with content the store refuses. It checks that both the load and the
 * save report STATUS_REGISTRY_CORRUPT and that the file keeps its bytes.
 */
#include "SettingsHarness.h"

#include <qorx4/BufferPresets.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace
{

using QX::Registry::Hive;
using QX::Registry::Value;
using settings::engine;
using settings::Machine;
using settings::SettingsTest;

using StoredValues = std::vector<std::pair<std::u16string, Value>>;

Value dword(uint32_t number)
{
    return Value::fromDword(number);
}

// One row: a label for the trace, the values written to the key in this order, and the rate and
// buffer configuration the engine must hold after the load.
struct LoaderCase
{
    const char* what;
    StoredValues stored;
    ULONG sampleRate;
    tBufferConfig bufferConfig;
};

// What a device has before anything is loaded: 44100 Hz, preset 6 at 3 ms.
constexpr ULONG DEFAULT_RATE = 44100;
// This must equal what the harness's applyPreset(6, 44100, 3) produces, since the empty key row
// expects exactly it.
constexpr tBufferConfig DEFAULT_CONFIG = {6, 256, 3};

TEST_F(SettingsTest, LoaderTakesOnlyWhatTheRulesAllow)
{
    // The rows show the rules. Without a DWORD Version nothing is read, USBBufferMS counts only
    // from version 2 and only if 0 or 5 are not given, and BufferSize is kept from 32 to 65535. An
    // unknown rate or a text value is dropped. A preset index sets frames from the loaded rate's
    // list: preset 2 at 96000 Hz gives 128 frames although 999 is stored.
    const std::vector<LoaderCase> cases = {
        {"empty key", {}, DEFAULT_RATE, DEFAULT_CONFIG},
        {"no version",
         {{u"SampleRate", dword(48000)},
          {u"BufferSize", dword(512)},
          {u"USBBufferMS", dword(1)},
          {u"BufferSizePreset", dword(2)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"version that is not a DWORD",
         {{u"Version", Value::fromString(u"2")}, {u"SampleRate", dword(48000)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"version 1 ignores the USB length",
         {{u"Version", dword(1)}, {u"USBBufferMS", dword(1)}},
         DEFAULT_RATE,
         {6, 256, 3}},
        {"version 2 reads the USB length",
         {{u"Version", dword(2)}, {u"USBBufferMS", dword(1)}},
         DEFAULT_RATE,
         {6, 256, 1}},
        {"any version above 1 reads the USB length",
         {{u"Version", dword(7)}, {u"USBBufferMS", dword(4)}},
         DEFAULT_RATE,
         {6, 256, 4}},
        {"192000 Hz is loaded",
         {{u"Version", dword(2)}, {u"SampleRate", dword(192000)}},
         192000,
         DEFAULT_CONFIG},
        {"unknown rate",
         {{u"Version", dword(2)}, {u"SampleRate", dword(22050)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"rate stored as text",
         {{u"Version", dword(2)}, {u"SampleRate", Value::fromString(u"48000")}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"buffer size 20",
         {{u"Version", dword(2)}, {u"BufferSize", dword(20)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"buffer size 70000",
         {{u"Version", dword(2)}, {u"BufferSize", dword(70000)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"smallest buffer size",
         {{u"Version", dword(2)}, {u"BufferSize", dword(32)}},
         DEFAULT_RATE,
         {6, 32, 3}},
        {"largest buffer size",
         {{u"Version", dword(2)}, {u"BufferSize", dword(65535)}},
         DEFAULT_RATE,
         {6, 65535, 3}},
        {"USB length 0",
         {{u"Version", dword(2)}, {u"USBBufferMS", dword(0)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"USB length 5",
         {{u"Version", dword(2)}, {u"USBBufferMS", dword(5)}},
         DEFAULT_RATE,
         DEFAULT_CONFIG},
        {"preset 14 at 48000 Hz is loaded although the interface refuses it",
         {{u"Version", dword(2)},
          {u"SampleRate", dword(48000)},
          {u"USBBufferMS", dword(2)},
          {u"BufferSizePreset", dword(14)}},
         48000,
         {14, 4096, 2}},
        {"preset index past the list clamps to its end",
         {{u"Version", dword(2)}, {u"BufferSizePreset", dword(100)}},
         DEFAULT_RATE,
         {14, 4096, 3}},
        {"preset counts within the loaded rate's list and wins over the size",
         {{u"Version", dword(2)},
          {u"SampleRate", dword(96000)},
          {u"BufferSize", dword(999)},
          {u"BufferSizePreset", dword(2)}},
         96000,
         {2, 128, 3}},
        {"custom size comes back as custom",
         {{u"Version", dword(2)},
          {u"SampleRate", dword(48000)},
          {u"BufferSize", dword(100)},
          {u"BufferSizePreset", dword(BUFFER_PRESET_CUSTOM)}},
         48000,
         {BUFFER_PRESET_CUSTOM, 100, 3}},
        {"custom size below the rate's first preset is raised to it",
         {{u"Version", dword(2)},
          {u"SampleRate", dword(96000)},
          {u"BufferSize", dword(40)},
          {u"BufferSizePreset", dword(BUFFER_PRESET_CUSTOM)}},
         96000,
         {BUFFER_PRESET_CUSTOM, 64, 3}},
        {"custom index without a size keeps the frames held",
         {{u"Version", dword(2)}, {u"BufferSizePreset", dword(BUFFER_PRESET_CUSTOM)}},
         DEFAULT_RATE,
         {BUFFER_PRESET_CUSTOM, 256, 3}},
        {"names in another letter case",
         {{u"VERSION", dword(2)}, {u"samplerate", dword(88200)}, {u"usbbufferms", dword(2)}},
         88200,
         {6, 256, 2}},
    };

    for (const LoaderCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new Machine per case gives a new driver and node, and plugging it in runs deviceAdd,
        // which resets the engine so loads is 1 again.
        Machine machine;
        // Clears what an earlier row wrote: the registry folder is shared by every row and the key
        // path comes from the same driver and node names each time.
        store().deleteTree(Hive::LocalMachine, machine.keyPath());
        // An empty row leaves the key absent, so the empty key case loads with no key at all
        // rather than an empty one.
        if (!c.stored.empty())
        {
            ASSERT_TRUE(store().createKey(Hive::LocalMachine, machine.keyPath()).ok());
        }
        for (const auto& [name, value] : c.stored)
        {
            ASSERT_TRUE(store().setValue(Hive::LocalMachine, machine.keyPath(), name, value).ok());
        }
        // Plugging in prepares the hardware, which is where the harness loads the settings.
        ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
        EXPECT_EQ(engine().loads, 1);
        // A rejected value is skipped rather than failing the load, so the status is success in
        // every row.
        EXPECT_EQ(engine().loadStatus, STATUS_SUCCESS);
        EXPECT_EQ(engine().sampleRate, c.sampleRate);
        EXPECT_EQ(engine().bufferConfig.presetIndex, c.bufferConfig.presetIndex);
        EXPECT_EQ(engine().bufferConfig.frames, c.bufferConfig.frames);
        EXPECT_EQ(engine().bufferConfig.usbBufferMs, c.bufferConfig.usbBufferMs);
    }
}

TEST_F(SettingsTest, DamagedKeyKeepsTheDefaultsAndIsLeftAsItIs)
{
    // The hive file is overwritten after the machine exists but before plug-in, so the load in
    // prepareHardware reads the damaged file.
    Machine machine;
    const std::filesystem::path hive = store().hiveFile(Hive::LocalMachine);
    // The content is only kept for the byte comparison at the end; the test relies on the store
    // refusing it.
    const std::string damaged = "QX Registry Hive Version 1\n\"Version\"=dword:00000002\n";
    {
        // Binary and truncating, so the file holds exactly these bytes, and the stream closes at
        // the end of its block before plug-in reads it.
        std::ofstream out(hive, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    ASSERT_EQ(machine.node.plugIn(), STATUS_SUCCESS);
    EXPECT_EQ(engine().loadStatus, STATUS_REGISTRY_CORRUPT);
    EXPECT_EQ(engine().sampleRate, DEFAULT_RATE);
    // Nothing from the damaged file is applied; the defaults set before the load stay.
    EXPECT_EQ(engine().bufferConfig, DEFAULT_CONFIG);

    // A changed rate gives the save something new to write, so an unchanged file shows the save
    // did not rewrite it.
    engine().sampleRate = 48000;
    // Removal releases the hardware, which runs the save.
    ASSERT_EQ(machine.node.remove(), STATUS_SUCCESS);
    EXPECT_EQ(engine().saves, 1);
    EXPECT_EQ(engine().saveStatus, STATUS_REGISTRY_CORRUPT);
    std::ifstream in(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              damaged);
}

} // namespace
