// A client of the kernel driver in the host that uses it hard, in a process of its own, for the
// driver host's stress tests. It reaches the host named by QX_RUNTIME_DIR through the Win32
// calls, as any client would. Scenarios (each for the seconds given, then it says what it did):
//
//   mapping S      registers, then maps and unmaps its buffer again and again
//   settings S     registers and maps, and changes the sample rate and buffer size in turn
//   registering S  registers and unregisters, with new events each time
//   events S       sets queue depths, reads events and aborts the reads, racing itself
//   flood S        keeps 32 device messages {1} in flight
//   quota S        registers, then hands over new events with refused second registrations
//   hangup         leaves with requests in flight and a buffer mapped (killed by itself)
//
// It says "hostile: ready" once it started, and "hostile: done N" with the number of requests
// answered. Any answer other than the ones the scenario expects ends it with status 1.
#include "HostProbeCodes.h"
#include "ProbeClient.h"

#include <qorx4/BufferPresets.h>
#include <qorx4/ControlCodes.h>
#include <qorx4/ControlRecords.h>
#include <qorx4/SharedBuffer.h>

#include "win/DeviceErrors.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kOutputs = 4;
constexpr std::size_t kFloodDepth = 32;

void say(const std::string& text)
{
    std::printf("hostile: %s\n", text.c_str());
    std::fflush(stdout);
}

int fail(const std::string& what, DWORD error)
{
    say(what + " failed with " + std::to_string(error));
    return 1;
}

GUID audioClass()
{
    GUID guid;
    std::memcpy(&guid, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof guid);
    return guid;
}

template <class T> std::vector<std::uint8_t> bytes(const T& value)
{
    return probeclient::bytesOf(value);
}

class Clock
{
public:
    explicit Clock(int seconds)
        : m_end(std::chrono::steady_clock::now() + std::chrono::seconds(seconds))
    {
    }
    bool running() const { return std::chrono::steady_clock::now() < m_end; }

private:
    std::chrono::steady_clock::time_point m_end;
};

// A shared buffer for the driver's current settings.
struct tBuffer
{
    tSharedBufferHeader* header = nullptr;
    std::uint32_t size = 0;
};

bool currentFrames(HANDLE device, std::uint32_t& frames)
{
    const probeclient::tCall info = probeclient::call(device, IOCTL_AUDIO_GET_STREAM_INFO, {}, 16);
    if (!info.ok || info.output.size() != sizeof(tStreamInfo))
        return false;
    tStreamInfo stream;
    std::memcpy(&stream, info.output.data(), sizeof stream);
    frames = stream.frames;
    return true;
}

// Maps a new buffer for the current settings; a settings change racing it may refuse it.
probeclient::tCall mapBuffer(HANDLE device, tBuffer& buffer)
{
    std::uint32_t frames = 0;
    if (!currentFrames(device, frames))
        return {};
    const auto size = static_cast<std::uint32_t>(sharedBufferSize(0, kOutputs, frames));
    if (buffer.header != nullptr && buffer.size != size)
    {
        VirtualFree(buffer.header, 0, MEM_RELEASE);
        buffer.header = nullptr;
    }
    if (buffer.header == nullptr)
    {
        buffer.header = static_cast<tSharedBufferHeader*>(
            VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        buffer.size = size;
    }
    std::memset(buffer.header, 0, sizeof *buffer.header);
    buffer.header->size = size;
    buffer.header->frames = frames;
    buffer.header->outputs = kOutputs;
    buffer.header->outputMask = (1u << kOutputs) - 1;
    tBufferMapping mapping{};
    mapping.size = size;
    mapping.address = reinterpret_cast<std::uintptr_t>(buffer.header);
    return probeclient::call(device, IOCTL_AUDIO_MAP_BUFFER, bytes(mapping));
}

bool registerClient(HANDLE device, HANDLE& notification, HANDLE& period)
{
    notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    tClientEvents events{reinterpret_cast<std::uintptr_t>(notification),
                         reinterpret_cast<std::uintptr_t>(period)};
    return probeclient::call(device, IOCTL_AUDIO_REGISTER_CLIENT, bytes(events)).ok;
}

int mapping(HANDLE device, int seconds)
{
    HANDLE notification;
    HANDLE period;
    if (!registerClient(device, notification, period))
        return fail("registering", GetLastError());
    say("ready");
    tBuffer buffer;
    std::uint64_t answered = 0;
    for (Clock clock(seconds); clock.running();)
    {
        // Another client may change the settings under the mapping: then it is refused.
        const probeclient::tCall mapped = mapBuffer(device, buffer);
        if (!mapped.ok && mapped.error != ERROR_INVALID_PARAMETER)
            return fail("mapping", mapped.error);
        if (!probeclient::call(device, IOCTL_AUDIO_UNMAP_BUFFER).ok)
            return fail("unmapping", GetLastError());
        answered += 2;
    }
    say("done " + std::to_string(answered));
    return 0;
}

int settings(HANDLE device, int seconds)
{
    HANDLE notification;
    HANDLE period;
    if (!registerClient(device, notification, period))
        return fail("registering", GetLastError());
    say("ready");
    tBuffer buffer;
    const std::uint32_t rates[] = {44100, 48000};
    std::uint64_t answered = 0;
    for (Clock clock(seconds); clock.running(); ++answered)
    {
        const probeclient::tCall rate = probeclient::call(
            device, IOCTL_AUDIO_SET_SAMPLE_RATE, bytes(rates[answered % 2]), sizeof(tStreamInfo));
        if (!rate.ok)
            return fail("setting the rate", rate.error);
        tBufferConfig config{static_cast<std::uint32_t>(3 + answered % 4), 0, 2};
        if (!probeclient::call(device, IOCTL_AUDIO_SET_BUFFER_CONFIG, bytes(config)).ok)
            return fail("setting the buffer", GetLastError());
        const probeclient::tCall mapped = mapBuffer(device, buffer);
        if (!mapped.ok && mapped.error != ERROR_INVALID_PARAMETER)
            return fail("mapping", mapped.error);
    }
    say("done " + std::to_string(answered));
    return 0;
}

int registering(HANDLE device, int seconds)
{
    say("ready");
    std::uint64_t answered = 0;
    for (Clock clock(seconds); clock.running(); answered += 2)
    {
        HANDLE notification;
        HANDLE period;
        if (!registerClient(device, notification, period))
            return fail("registering", GetLastError());
        if (!probeclient::call(device, IOCTL_AUDIO_UNREGISTER_CLIENT).ok)
            return fail("unregistering", GetLastError());
        // Closed here, the handles name nothing any more; the next request that names them
        // hands new ones over.
        CloseHandle(notification);
        CloseHandle(period);
    }
    say("done " + std::to_string(answered));
    return 0;
}

// Reads on an overlapped handle that wait for device events.
struct tPendingRead
{
    OVERLAPPED record{};
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(64);
};

int events(const std::u16string& path, int seconds)
{
    HANDLE device = probeclient::open(path, true);
    if (device == INVALID_HANDLE_VALUE)
        return fail("opening", GetLastError());
    say("ready");
    std::uint64_t answered = 0;
    for (Clock clock(seconds); clock.running();)
    {
        const std::uint32_t depth = 1 + answered % 100;
        if (!probeclient::call(device, IOCTL_USB_SET_EVENT_QUEUE_DEPTH, bytes(depth)).ok)
            return fail("setting the depth", GetLastError());
        std::vector<tPendingRead> reads(4);
        for (std::size_t i = 0; i < reads.size(); ++i)
        {
            tPendingRead& read = reads[i];
            read.record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD got = 0;
            const DWORD code = i % 2 ? IOCTL_USB_READ_EVENT : IOCTL_USB_READ_EVENT_TIMESTAMPED;
            if (!DeviceIoControl(device, code, nullptr, 0, read.output.data(),
                                 static_cast<DWORD>(read.output.size()), &got, &read.record) &&
                GetLastError() != ERROR_IO_PENDING)
                return fail("reading an event", GetLastError());
        }
        if (!probeclient::call(device, IOCTL_USB_ABORT_EVENT_READS).ok)
            return fail("aborting the reads", GetLastError());
        for (tPendingRead& read : reads)
        {
            DWORD got = 0;
            // Aborted, or answered by an event that came first.
            if (!GetOverlappedResult(device, &read.record, &got, TRUE) &&
                GetLastError() != ERROR_REQUEST_ABORTED)
                return fail("an aborted read", GetLastError());
            CloseHandle(read.record.hEvent);
            ++answered;
        }
        answered += 2;
    }
    CloseHandle(device);
    say("done " + std::to_string(answered));
    return 0;
}

int flood(const std::u16string& path, int seconds)
{
    HANDLE device = probeclient::open(path, true);
    if (device == INVALID_HANDLE_VALUE)
        return fail("opening", GetLastError());
    struct tSlot
    {
        OVERLAPPED record{};
        std::uint8_t input[1] = {1};
        std::uint8_t output[16] = {};
    };
    std::vector<tSlot> slots(kFloodDepth);
    auto send = [&](tSlot& slot)
    {
        ResetEvent(slot.record.hEvent);
        DWORD got = 0;
        return DeviceIoControl(device, IOCTL_USB_SEND_MESSAGE, slot.input, 1, slot.output,
                               sizeof slot.output, &got, &slot.record) ||
               GetLastError() == ERROR_IO_PENDING;
    };
    for (tSlot& slot : slots)
    {
        slot.record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!send(slot))
            return fail("sending", GetLastError());
    }
    say("ready");
    std::uint64_t answered = 0;
    for (Clock clock(seconds); clock.running();)
    {
        for (tSlot& slot : slots)
        {
            DWORD got = 0;
            if (!GetOverlappedResult(device, &slot.record, &got, TRUE))
                return fail("a device message", GetLastError());
            ++answered;
            if (!send(slot))
                return fail("sending", GetLastError());
        }
    }
    for (tSlot& slot : slots)
    {
        DWORD got = 0;
        GetOverlappedResult(device, &slot.record, &got, TRUE);
    }
    CloseHandle(device);
    say("done " + std::to_string(answered));
    return 0;
}

int quota(HANDLE device, int seconds)
{
    HANDLE notification;
    HANDLE period;
    if (!registerClient(device, notification, period))
        return fail("registering", GetLastError());
    say("ready");
    // A second registration is refused by the driver, but hands new events over first.
    std::uint64_t answered = 1;
    for (Clock clock(seconds); clock.running(); ++answered)
    {
        if (registerClient(device, notification, period))
            return fail("a second registration", 0);
        if (GetLastError() != ERROR_BAD_COMMAND && GetLastError() != ERROR_NOT_ENOUGH_QUOTA)
            return fail("a second registration", GetLastError());
    }
    say("done " + std::to_string(answered));
    return 0;
}

int hangup(HANDLE device, const std::u16string& path)
{
    HANDLE notification;
    HANDLE period;
    if (!registerClient(device, notification, period))
        return fail("registering", GetLastError());
    tBuffer buffer;
    if (!mapBuffer(device, buffer).ok)
        return fail("mapping", GetLastError());
    HANDLE overlapped = probeclient::open(path, true);
    std::vector<OVERLAPPED> records(8);
    std::uint8_t input = 1;
    std::uint8_t output[16];
    for (OVERLAPPED& record : records)
    {
        record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD got = 0;
        DeviceIoControl(overlapped, IOCTL_USB_SEND_MESSAGE, &input, 1, output, sizeof output, &got,
                        &record);
    }
    say("ready");
    ::kill(::getpid(), SIGKILL);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::vector<std::u16string> paths = probeclient::listInterfaces(audioClass());
    if (paths.empty())
        return fail("finding the device", 0);
    const std::u16string& path = paths.front();
    if (scenario == "events")
        return events(path, seconds);
    if (scenario == "flood")
        return flood(path, seconds);
    HANDLE device = probeclient::open(path);
    if (device == INVALID_HANDLE_VALUE)
        return fail("opening", GetLastError());
    if (scenario == "mapping")
        return mapping(device, seconds);
    if (scenario == "settings")
        return settings(device, seconds);
    if (scenario == "registering")
        return registering(device, seconds);
    if (scenario == "quota")
        return quota(device, seconds);
    if (scenario == "hangup")
        return hangup(device, path);
    std::printf("usage: qxtest_hostile_client mapping|settings|registering|events|flood|quota S"
                " | hangup\n");
    return 2;
}
