// A kernel on the virtual clock with the streaming engine bound to the simulated audio
// interface, and shared-buffer clients that act as user processes through the port: each
// registers its two events, maps a buffer and, every time its period event fires, writes the
// next periods of a distinct ramp per channel (the device model's sequence signal).
#pragma once

#include "PrivateRegistryFolder.h"

#include "StreamingTestDevice.h"

#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/Port.h>
#include <km/UsbBus.h>
#include <sim/AudioInterface.h>

#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace streaming
{

// Forwards everything to the audio interface and notes, for every out packet, the microframe it
// arrived in and how many frames the device had decoded once it was read.
class TimedDevice : public QX::USB::DeviceModel
{
public:
    explicit TimedDevice(std::shared_ptr<QX::SIM::AudioInterface> device)
        : m_device(std::move(device))
    {
    }

    struct tArrival
    {
        LONGLONG time; // kernel time of the packet's microframe
        uint64_t framesAfter;
    };
    // Kernel time of the microframe in which decoded frame index (counted since the last reset)
    // arrived.
    std::optional<LONGLONG> arrivalOf(uint64_t frame) const;
    uint64_t firstMicroframe() const { return m_firstMicroframe; }
    void resetArrivals();

    // Bytes of every isochronous packet, by microframe, while traffic is recorded.
    struct tPacket
    {
        uint64_t microframe;
        uint32_t bytes;
    };
    void setTrafficRecording(bool on) { m_recordTraffic = on; }
    // In packets of microframes first to last - 1 arrive empty (the device's data is lost).
    void loseInPackets(uint64_t first, uint64_t last)
    {
        m_loseFrom = first;
        m_loseTo = last;
    }
    const std::vector<tPacket>& inPackets() const { return m_inPackets; }
    const std::vector<tPacket>& outPackets() const { return m_outPackets; }

    std::vector<uint8_t> descriptor(uint8_t type, uint8_t index, uint16_t languageId) const override
    {
        return m_device->descriptor(type, index, languageId);
    }
    QX::USB::tControlResult controlRequest(const QX::USB::tSetupPacket& setup,
                                           std::span<uint8_t> data) override
    {
        return m_device->controlRequest(setup, data);
    }
    void configurationSelected(uint8_t value) override { m_device->configurationSelected(value); }
    void interfaceSelected(uint8_t number, uint8_t setting) override
    {
        m_device->interfaceSelected(number, setting);
    }
    void endpointReset(uint8_t endpoint) override { m_device->endpointReset(endpoint); }
    bool bulkOut(uint8_t endpoint, std::span<const uint8_t> message) override
    {
        return m_device->bulkOut(endpoint, message);
    }
    std::optional<uint32_t> bulkIn(uint8_t endpoint, std::span<uint8_t> buffer) override
    {
        return m_device->bulkIn(endpoint, buffer);
    }
    void startMicroframe(uint64_t microframe) override
    {
        if (m_firstMicroframe == 0)
        {
            m_firstMicroframe = microframe;
        }
        m_device->startMicroframe(microframe);
    }
    uint32_t isoIn(uint8_t endpoint, uint64_t microframe, std::span<uint8_t> buffer) override
    {
        uint32_t bytes = m_device->isoIn(endpoint, microframe, buffer);
        if (microframe >= m_loseFrom && microframe < m_loseTo)
        {
            bytes = 0;
        }
        if (m_recordTraffic && endpoint == QX::SIM::kEndpointAudioIn)
        {
            m_inPackets.push_back({microframe, bytes});
        }
        return bytes;
    }
    void isoOut(uint8_t endpoint, uint64_t microframe, std::span<const uint8_t> data) override;

private:
    std::shared_ptr<QX::SIM::AudioInterface> m_device;
    std::vector<tArrival> m_arrivals;
    uint64_t m_base = 0; // frames decoded before the last reset
    uint64_t m_firstMicroframe = 0;
    bool m_recordTraffic = false;
    uint64_t m_loseFrom = 0;
    uint64_t m_loseTo = 0;
    std::vector<tPacket> m_inPackets;
    std::vector<tPacket> m_outPackets;
};

// One open handle with a shared-buffer client behind it.
class SharedBufferClient
{
public:
    SharedBufferClient(km::UserProcess& process, std::shared_ptr<km::DeviceFile> file);
    ~SharedBufferClient();

    NTSTATUS registerClient();
    // Allocates a buffer for the stream information's frames and maps it.
    NTSTATUS map(uint32_t outputs = 4);
    NTSTATUS unmap();
    NTSTATUS unregisterClient();
    // IOCTL_AUDIO_GET_RESET_REASON, or nothing when the request fails.
    std::optional<uint32_t> resetReason();
    NTSTATUS control(ULONG code, const void* input, ULONG inputLength, void* output = nullptr,
                     ULONG outputLength = 0, ULONG_PTR* information = nullptr);
    tStreamInfo streamInfo();
    void close();

    // What the client writes: sample of output channel ch in its frame n (counted from its first
    // written period); by default the device's sequence signal times the channel's gain.
    std::function<int32_t(uint32_t ch, uint64_t frame)> signal;
    // While stalled the client ignores its period events.
    bool stalled = false;
    uint32_t outputMask = 0xF;

    tSharedBufferHeader* header() const;
    uint64_t framesWritten() const { return m_framesWritten; }
    uint64_t periodEvents() const { return m_periodEvents; }
    uint64_t notifications() const { return m_notifications; }
    // Kernel time at which the period holding frame n was written.
    std::optional<LONGLONG> writeTimeOf(uint64_t frame) const;
    HANDLE periodEvent() const { return m_periodEvent; }
    km::DeviceFile& file() { return *m_file; }

private:
    void onPeriod();

    km::UserProcess& m_process;
    std::shared_ptr<km::DeviceFile> m_file;
    HANDLE m_notificationEvent = nullptr;
    HANDLE m_periodEvent = nullptr;
    std::vector<uint64_t> m_buffer; // 8-byte aligned backing of the shared buffer
    std::vector<std::vector<uint64_t>> m_retired;
    uint32_t m_frames = 0;
    uint32_t m_outputs = 0;
    uint64_t m_framesWritten = 0;
    uint64_t m_periodEvents = 0;
    uint64_t m_notifications = 0;
    std::vector<LONGLONG> m_writeTimes; // per written period
};

struct tMachineOptions
{
    double driftPpm = 0.0;
    QX::SIM::AudioInterface::tSettings device = {};
    // Pool allocations charged to the driver's tag from the device's start on: after this many
    // succeed, the next one fails (none fails when negative).
    int failAllocationAfter = -1;
    // The driver loaded: the driver's own entry, or (for tests that look into the engine or
    // play the kernel-streaming client) the engine on the test's protocol layer.
    bool testProtocolLayer = false;
};

inline tMachineOptions testLayer()
{
    tMachineOptions options;
    options.testProtocolLayer = true;
    return options;
}

class StreamingMachine
{
public:
    explicit StreamingMachine(const tMachineOptions& options = {});
    ~StreamingMachine();

    km::VirtualScheduler& clock() { return kernel.clock(); }
    // The engine of the test's protocol layer (testProtocolLayer only).
    StreamingTestDevice& engine();
    std::shared_ptr<km::DeviceFile> open();
    std::unique_ptr<SharedBufferClient> client();
    // Runs the clock for the given milliseconds.
    void run(uint32_t milliseconds) { clock().runForMilliseconds(milliseconds); }
    tDriverStatus status();
    // A value the driver stored in the device's software key.
    std::optional<uint32_t> storedSetting(std::u16string_view name) const;
    void setRate(uint32_t rate);
    void setBufferConfig(const tBufferConfig& config);

    qxtest::PrivateRegistryFolder registry{"qxengine"};
    const std::filesystem::path registryFolder = registry.path();
    km::VirtualKernel kernel;
    std::shared_ptr<QX::SIM::AudioInterface> device;
    std::shared_ptr<TimedDevice> timed;
    std::shared_ptr<km::UsbBus> bus;
    std::unique_ptr<km::LoadedDriver> driver;
    std::unique_ptr<km::DeviceNode> node;
    km::UserProcess process;
    NTSTATUS startStatus = STATUS_PENDING;

private:
    bool m_testProtocolLayer = false;
};

// The frames the device recorded, split into the leading silence and what follows it.
struct tCapture
{
    uint64_t leadingSilence = 0;
    std::vector<int32_t> after; // interleaved, from the first non-silent frame
};
tCapture splitCapture(const std::vector<int32_t>& interleaved, uint32_t channels);

} // namespace streaming
