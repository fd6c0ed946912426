// A device on the driver's Device base that hosts the child-device client exactly as the
// protocol device does (created at init, connected at the end of hardware preparation,
// disconnected at hardware release), and a test double of the separate kernel-streaming audio
// driver that binds to the child: it queries the interface, registers its callback object,
// and records what the driver calls it with.
#pragma once

#include "Device.h"
#include "Driver.h"
#include "vemba/AudioMidiDeviceClientImpl.h"

#include <km/ChildDevices.h>
#include <km/Kernel.h>
#include <km/Pnp.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace child_test
{

using Bytes = std::vector<UCHAR>;

class ChildTestDevice : public Device, public Vemba::AudioMidiDeviceClientOwner
{
public:
    // The serial number the next device gets as its child's instance id.
    static std::u16string s_serialNumber;

    ChildTestDevice() : m_client(*this), m_serialNumber(s_serialNumber) {}

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS prepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS releaseHardware(WDFCMRESLIST resourcesTranslated) override;

    void sendMIDIFromClient(ULONG port, const UCHAR* data, ULONG length) override;
    NTSTATUS activateKSClient(ULONG sampleRate) override;

    Vemba::AudioMidiDeviceClientImpl& client() { return m_client; }

    struct tMidi
    {
        ULONG port;
        Bytes data;
        bool operator==(const tMidi&) const = default;
    };
    std::vector<tMidi> midiSent;
    std::vector<ULONG> ksRates;

private:
    Vemba::AudioMidiDeviceClientImpl m_client;
    std::u16string m_serialNumber;
};

NTSTATUS childDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// The other driver: binds to a child, keeps the client it got from the interface record and
// drops it when the child is removed.
class KernelStreamingDriverDouble : public Vemba::AudioMidiDevice
{
public:
    // Queries the child's interface; false when the query fails.
    bool bind(WDFDEVICE child);
    // The client as the interface record gave it (kept even after removal, as a driver that
    // ignored the removal would).
    Vemba::AudioMidiDeviceClient* heldClient() const { return m_heldClient; }
    // The client while the child is there.
    Vemba::AudioMidiDeviceClient* client() const { return m_removed ? nullptr : m_heldClient; }
    bool toldRemoved() const { return m_removed; }
    const Vemba::tAudioMidiDeviceClientInterface& record() const { return m_record; }

    void midiInput(UCHAR port, const UCHAR* data, ULONG length) override;
    bool processAudio(AudioBuffer& inBuffer, AudioBuffer& outBuffer, ULONG sampleRate,
                      ULONG frames) override;

    struct tMidiIn
    {
        UCHAR port;
        Bytes data;
        KIRQL irql;
        bool operator==(const tMidiIn&) const = default;
    };
    std::vector<tMidiIn> midiReceived;
    ULONG audioCalls = 0;
    bool audioResult = false;

private:
    Vemba::tAudioMidiDeviceClientInterface m_record{};
    Vemba::AudioMidiDeviceClient* m_heldClient = nullptr;
    bool m_removed = false;
};

class ChildDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override { start(serialNumber); }
    void TearDown() override;

    void start(const std::u16string& serialNumber);
    ChildTestDevice& device();
    WDFDEVICE parent() const { return m_node->device(); }
    std::vector<km::ChildDeviceInfo> children() const { return km::childDevices(parent()); }
    // The child as a driver would find it: the one that is still there.
    WDFDEVICE liveChild() const;
    km::VirtualScheduler& clock() { return m_kernel.clock(); }
    km::DeviceNode& node() { return *m_node; }

    // Runs routine at dispatch level, as the control-in reader and the output step do.
    template <class Routine> void atDispatchLevel(Routine routine)
    {
        km::scheduler().queueDpc(routine);
        clock().settle();
    }

    // The serial number the device reports, which becomes the child's instance id.
    std::u16string serialNumber = u"QX0123456789";

private:
    km::VirtualKernel m_kernel;
    std::unique_ptr<km::LoadedDriver> m_driver;
    std::unique_ptr<km::DeviceNode> m_node;
};

} // namespace child_test
