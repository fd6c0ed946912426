// A streaming client of the kernel driver in a process of its own, for the driver host's
// end-to-end tests: it opens the device through the driver control client, registers with two
// events, maps a shared buffer from VirtualAlloc and plays the device model's sequence signal
// on all four outputs, one period at a time, as the ASIO driver's loop does. It reaches the host
// named by QX_RUNTIME_DIR. Scenarios:
//
//   periods N  streams N periods, then silence into every slot, unmaps and ends
//   reset      streams until the driver signals a reset, reads the reason and ends
//   removed    streams until the device goes away and ends
//   forever    streams until killed
//
// It says "client: streaming" once 20 periods have gone out, and how it ended (with the
// driver's count of client underruns when it streamed a number of periods).
#include "AudioClient/Device.h"

#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <qorx4/SharedBuffer.h>
#include <sim/SequenceSignal.h>

#include "win/Messages.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
constexpr QX::GP::u32 kApplicationCode = 0x51584554; // "QXET"
constexpr QX::GP::u32 kStreamingAfter = 20;
constexpr DWORD kPumpMs = 5;
constexpr int kOutputs = 4;

void say(const std::string& text)
{
    std::printf("client: %s\n", text.c_str());
    std::fflush(stdout);
}

int fail(const std::string& what)
{
    say(what + " failed");
    return 1;
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

int stream(const std::string& scenario, QX::GP::u32 periods)
{
    AudioClient::Device device;
    bool removed = false;
    if (!device.connect([&] { removed = removed || !device.isOpen(); }))
        return fail("opening the device");
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!device.registerClient(notification, period))
        return fail("registering");
    if (!device.updateStreamInfo())
        return fail("reading the stream information");
    const QX::GP::u32 frames = device.getCachedStreamInfo().frames;
    const auto size = static_cast<QX::GP::u32>(sharedBufferSize(0, kOutputs, frames));
    auto* header = static_cast<tSharedBufferHeader*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (header == nullptr)
        return fail("VirtualAlloc");
    header->size = size;
    header->frames = frames;
    header->inputs = 0;
    header->outputs = kOutputs;
    header->outputMask = (1u << kOutputs) - 1;
    const tSharedBufferGeometry geometry{size, frames, 0, kOutputs};
    const SharedClientBuffer buffer(header, geometry);
    if (!device.mapSharedBuffer(header))
        return fail("mapping the buffer");

    std::uint64_t frame = 0;
    QX::GP::u32 done = 0;
    QX::GP::u32 silentPeriods = 0;
    const HANDLE events[2] = {period, notification};
    for (;;)
    {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, kPumpMs);
        pumpMessages();
        if (removed)
        {
            say("device removed after " + std::to_string(done) + " periods");
            return 0;
        }
        if (woke == WAIT_OBJECT_0 + 1)
        {
            QX::GP::u32 reason = 0;
            if (!device.getResetReason(&reason))
                return fail("reading the reset reason");
            if (scenario == "reset" && reason != 0)
            {
                say("reset reason " + std::to_string(reason) + " after " + std::to_string(done) +
                    " periods");
                return 0;
            }
            continue;
        }
        if (woke != WAIT_OBJECT_0)
            continue;
        while (static_cast<std::int32_t>(buffer.driverPeriod() - buffer.clientPeriod()) > 0)
        {
            // After its periods, the client writes silence into every slot before it leaves:
            // a slot the driver takes before the unmapping arrives is then silence after the
            // signal, not an older period played again.
            const bool signal = scenario != "periods" || done < periods;
            const std::uint32_t next = buffer.clientPeriod() + 1;
            for (int ch = 0; ch < kOutputs; ++ch)
            {
                std::int32_t* samples = buffer.outputChannel(next, ch);
                for (QX::GP::u32 i = 0; i < frames; ++i)
                    samples[i] = signal ? QX::SIM::sequenceSample(ch, frame + i) : 0;
            }
            buffer.incrementClientPeriod();
            if (!signal)
            {
                ++silentPeriods;
                continue;
            }
            frame += frames;
            if (++done == kStreamingAfter)
                say("streaming");
        }
        if (scenario == "periods" && done >= periods && silentPeriods >= SHARED_BUFFER_SLOTS)
            break;
    }
    if (!device.unmapSharedBuffer())
        return fail("unmapping");
    // Read once the driver no longer takes periods, so that every late one is counted.
    tDriverStatus status{};
    if (!device.getStatus(&status))
        return fail("reading the status");
    device.unregisterClient();
    say("streamed " + std::to_string(done) + " periods, " + std::to_string(frame) + " frames, " +
        std::to_string(status.clientUnderruns) + " underruns");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    const QX::GP::u32 periods = argc > 2 ? static_cast<QX::GP::u32>(std::atoi(argv[2])) : 0;
    if (scenario != "periods" && scenario != "reset" && scenario != "removed" &&
        scenario != "forever")
    {
        std::printf("usage: qxtest_stream_client periods N | reset | removed | forever\n");
        return 2;
    }
    if (!QX::GP::initCriticalSectionPool() ||
        !QX::GP::DeviceNotificationHelper::createWindow(kApplicationCode))
        return fail("starting the foundation");
    const int status = stream(scenario, periods);
    QX::GP::DeviceNotificationHelper::destroyWindow();
    QX::GP::exitCriticalSectionPool();
    return status;
}
