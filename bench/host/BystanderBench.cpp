// A streaming client of the driver host beside clients that flood the host with device
// messages (32 in flight each, from processes of their own): whether its stream keeps pace
// however fast the others' requests are served. For 0, 1 and 8 flooders, over 20 seconds each
// (QX_BENCH_SECONDS to change it), at the driver's default rate and buffer.
//
// Counters: periods_per_s (periods the driver handed the client a second), expected_per_s
// (the rate over the period's frames), underruns (periods the client was late for, as the
// driver counted them), max_gap_ms (the longest wait for a period event), messages_per_s (the
// flooders' answered messages a second).
#include "DriverHostChild.h"
#include "MessageFlood.h"

#include "AudioClient/Device.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <qorx4/SharedBuffer.h>

#include "win/Handles.h"
#include "win/Messages.h"
#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr int kOutputs = 4;
// Periods streamed before the measured time, for the stream and the flooders to settle.
constexpr std::uint32_t kSettlePeriods = 50;

int benchSeconds()
{
    const char* text = std::getenv("QX_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 20;
    return seconds > 0 ? seconds : 20;
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

struct tStreamResult
{
    std::uint64_t periods = 0;
    double seconds = 0;
    double maxGapMs = 0;
    std::uint32_t underruns = 0;
    double expectedPerSecond = 0;
};

// Streams silence for seconds once kSettlePeriods went out, with flooders started at the
// start of the measured time; false with the reason in error.
bool stream(unsigned flooderCount, int seconds, hostbench::Flooders& flooders,
            tStreamResult& result, std::string& error)
{
    AudioClient::Device device;
    if (!device.connect([] {}))
    {
        error = "no device";
        return false;
    }
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!device.registerClient(notification, period) || !device.updateStreamInfo())
    {
        error = "registering failed";
        return false;
    }
    const tStreamInfo info = device.getCachedStreamInfo();
    result.expectedPerSecond = static_cast<double>(info.sampleRate) / info.frames;
    const auto size = static_cast<std::uint32_t>(sharedBufferSize(0, kOutputs, info.frames));
    auto* header = static_cast<tSharedBufferHeader*>(
        VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    header->size = size;
    header->frames = info.frames;
    header->outputs = kOutputs;
    header->outputMask = (1u << kOutputs) - 1;
    const SharedClientBuffer buffer(header, {size, info.frames, 0, kOutputs});
    if (!device.mapSharedBuffer(header))
    {
        error = "mapping failed";
        return false;
    }

    using Clock = std::chrono::steady_clock;
    std::uint64_t done = 0;
    std::uint64_t firstMeasured = 0;
    Clock::time_point begin{};
    Clock::time_point end{};
    Clock::time_point lastPeriod = Clock::now();
    bool measuring = false;
    while (!measuring || Clock::now() < end)
    {
        const DWORD woke = WaitForSingleObject(period, 5);
        pumpMessages();
        if (woke != WAIT_OBJECT_0)
            continue;
        const Clock::time_point now = Clock::now();
        if (measuring)
        {
            const double gap = std::chrono::duration<double, std::milli>(now - lastPeriod).count();
            result.maxGapMs = std::max(result.maxGapMs, gap);
        }
        lastPeriod = now;
        while (static_cast<std::int32_t>(buffer.driverPeriod() - buffer.clientPeriod()) > 0)
        {
            const std::uint32_t next = buffer.clientPeriod() + 1;
            for (int ch = 0; ch < kOutputs; ++ch)
                std::memset(buffer.outputChannel(next, ch), 0, info.frames * sizeof(std::int32_t));
            buffer.incrementClientPeriod();
            ++done;
        }
        if (!measuring && done >= kSettlePeriods)
        {
            if (!flooders.start(flooderCount, seconds))
            {
                error = "a flooder did not start";
                return false;
            }
            device.resetStatistics(0);
            measuring = true;
            firstMeasured = done;
            begin = Clock::now();
            end = begin + std::chrono::seconds(seconds);
        }
    }
    tDriverStatus status{};
    device.getStatus(&status);
    result.periods = done - firstMeasured;
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    result.underruns = status.clientUnderruns;
    device.unmapSharedBuffer();
    device.unregisterClient();
    device.disconnect();
    VirtualFree(header, 0, MEM_RELEASE);
    CloseHandle(notification);
    CloseHandle(period);
    return true;
}

void BM_BystanderBesideFlooders(benchmark::State& state)
{
    const auto flooderCount = static_cast<unsigned>(state.range(0));
    asiobench::DriverHostChild host;
    std::string error;
    if (!host.start(error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    QX::GP::initCriticalSectionPool();
    // The notification window is a hidden one: the benchmark needs no screen.
    setenv("QX_DISPLAY_BACKEND", "headless", 0);
    QX::GP::DeviceNotificationHelper::createWindow(0x51584842); // "QXHB"
    const int seconds = benchSeconds();
    tStreamResult result;
    std::int64_t messages = 0;
    for (auto _ : state)
    {
        hostbench::Flooders flooders;
        if (!stream(flooderCount, seconds, flooders, result, error))
        {
            state.SkipWithError(error.c_str());
            break;
        }
        messages = flooders.finish();
        if (messages < 0)
        {
            state.SkipWithError(flooders.failure().c_str());
            break;
        }
    }
    state.counters["periods_per_s"] = static_cast<double>(result.periods) / result.seconds;
    state.counters["expected_per_s"] = result.expectedPerSecond;
    state.counters["underruns"] = result.underruns;
    state.counters["max_gap_ms"] = result.maxGapMs;
    state.counters["messages_per_s"] = static_cast<double>(messages) / result.seconds;
    QX::GP::DeviceNotificationHelper::destroyWindow();
    QX::GP::exitCriticalSectionPool();
}

BENCHMARK(BM_BystanderBesideFlooders)
    ->Arg(0)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--flood") == 0)
        return hostbench::floodMessages(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
