// The ASIO driver on the real-time driver host, played through by the host library of
// asiohost: for 64 and 32 frames at 48 kHz over a minute (QX_BENCH_SECONDS to change it), the
// client underruns the kernel driver counted and the time from the driver's period signal (in
// the driver host's process) to the host's buffer switch (in this one).
//
// The driver host writes a CLOCK_MONOTONIC time stamp for every event it signals (its signal
// trace); the buffer switch here records the same clock. Each buffer switch is matched with the
// latest period signal before it. The period event is the event signalled most often.
//
// Options before the benchmark's own: --busy=N runs N processes that only compute, at ordinary
// priority, beside the run; --refuse-realtime gives up the privilege of real-time scheduling
// (CAP_SYS_NICE, RLIMIT_RTPRIO) before anything starts, for this process and the driver host.
//
// Counters: underruns, switches, signals (period signals while streaming), p50_us, p99_us and
// max_us of the signal-to-switch time, busy (processes beside), and the SCHED_FIFO priority in
// force while streaming (0 = none) of the ASIO streaming thread (rt_asio) and of the driver
// host's kernel threads (rt_host), read from the threads themselves.
#include "BusyProcesses.h"
#include "DriverHostChild.h"
#include "LatencyStats.h"
#include "RealTimeInForce.h"
#include "RunLength.h"
#include "StreamSetup.h"

#include "DriverList.h"
#include "DriverSession.h"
#include "HostCallbacks.h"
#include "ToneGenerator.h"

#include "AudioClient/Device.h"
#include "qx/gp/CriticalSection.h"
#include "qx/gp/DeviceNotification.h"

#include <rt/RealTimePrivilege.h>

#include "win/ComInit.h"
#include "win/Messages.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kUsbBufferMs = 1;

std::unique_ptr<asiobench::BusyProcesses> g_busy;

struct tSignalRecord
{
    std::uint64_t monotonicNs;
    std::uint64_t handleValue;
};

std::uint64_t monotonicNs()
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(time.tv_nsec);
}

// Buffer switch times, written by the driver's streaming thread into room made beforehand.
struct tSwitchLog
{
    std::vector<std::uint64_t> times;
    std::atomic<std::size_t> count{0};

    static void observe(void* context)
    {
        auto* log = static_cast<tSwitchLog*>(context);
        const std::size_t index = log->count.load(std::memory_order_relaxed);
        if (index < log->times.size())
        {
            log->times[index] = monotonicNs();
            log->count.store(index + 1, std::memory_order_release);
        }
    }
};

// The period signals of the trace within [from, to]: the records of the handle signalled most.
std::vector<std::uint64_t> periodSignals(const std::string& path, std::uint64_t from,
                                         std::uint64_t to)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<tSignalRecord> records;
    tSignalRecord record{};
    while (in.read(reinterpret_cast<char*>(&record), sizeof record))
        records.push_back(record);
    std::map<std::uint64_t, std::size_t> perHandle;
    for (const tSignalRecord& r : records)
        ++perHandle[r.handleValue];
    std::uint64_t period = 0;
    std::size_t most = 0;
    for (const auto& [handle, count] : perHandle)
    {
        if (count > most)
        {
            most = count;
            period = handle;
        }
    }
    std::vector<std::uint64_t> signals;
    for (const tSignalRecord& r : records)
    {
        if (r.handleValue == period && r.monotonicNs >= from && r.monotonicNs <= to)
            signals.push_back(r.monotonicNs);
    }
    std::sort(signals.begin(), signals.end());
    return signals;
}

void BM_PeriodSignalToBufferSwitch(benchmark::State& state)
{
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    asiobench::DriverHostChild host;
    std::string error;
    if (!host.startWithDriver(QX_BENCH_REGSVR32, QX_BENCH_ASIO_DRIVER, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    asiobench::prepareClientProcess(0x51584142); // "QXAB"
    {
        AudioClient::Device client;
        if (!client.connect([] {}) ||
            !asiobench::configureStream(client, kRate, frames, kUsbBufferMs, error))
        {
            state.SkipWithError(error.empty() ? "no device" : error.c_str());
            return;
        }
        const asiohost::tDriverEntry* entry = nullptr;
        std::vector<asiohost::tDriverEntry> drivers;
        if (asiohost::listDrivers(drivers, error))
            entry = asiohost::findDriver(drivers, "");
        asiohost::DriverSession session(entry ? *entry : asiohost::tDriverEntry{});
        if (!entry || !session.open(error))
        {
            state.SkipWithError(("the ASIO driver: " + error).c_str());
            return;
        }
        const double seconds = asiobench::benchSeconds(60.0);
        tSwitchLog log;
        log.times.resize(static_cast<std::size_t>(seconds * kRate / frames * 1.5) + 1000);
        asiohost::ToneGenerator tone(4, kRate);
        asiohost::HostCallbacks& callbacks = asiohost::HostCallbacks::instance();
        callbacks.reset();
        callbacks.setSwitchObserver(&tSwitchLog::observe, &log);

        tDriverStatus status{};
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        int asioPriority = 0;
        int hostPriority = 0;
        for (auto _ : state)
        {
            client.resetStatistics(0);
            begin = monotonicNs();
            if (!session.startPlayback({0, 1, 2, 3}, &tone, error))
            {
                state.SkipWithError(error.c_str());
                break;
            }
            // The streaming thread of the driver is the only one of this process that may run
            // in real time; the driver host's are its kernel threads.
            asiobench::pumpMessagesFor(std::chrono::milliseconds(200));
            asioPriority = asiobench::highestRealTimePriority(::getpid());
            hostPriority = asiobench::highestRealTimePriority(host.pid());
            asiobench::pumpMessagesFor(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds)));
            session.stopPlayback();
            end = monotonicNs();
            client.getStatus(&status);
        }
        callbacks.reset();
        session.close();

        std::vector<std::uint64_t> switches(
            log.times.begin(), log.times.begin() + static_cast<std::ptrdiff_t>(log.count.load()));
        const std::vector<std::uint64_t> signals = periodSignals(host.tracePath(), begin, end);
        const asiobench::tLatencyStats stats = asiobench::signalToSwitch(signals, switches);
        state.counters["frames"] = frames;
        state.counters["underruns"] = status.clientUnderruns;
        state.counters["switches"] = static_cast<double>(switches.size());
        state.counters["signals"] = static_cast<double>(signals.size());
        state.counters["p50_us"] = stats.medianUs;
        state.counters["p99_us"] = stats.p99Us;
        state.counters["max_us"] = stats.maxUs;
        state.counters["busy"] = g_busy ? g_busy->count() : 0;
        state.counters["rt_asio"] = asioPriority;
        state.counters["rt_host"] = hostPriority;
        std::fprintf(stderr, "%u frames: %s\n", frames,
                     asioPriority > 0 && hostPriority > 0
                         ? "real time in force (ASIO thread and driver host kernel SCHED_FIFO)"
                     : asioPriority == 0 && hostPriority == 0
                         ? "no real time: every thread ran at ordinary priority"
                         : "real time in force for only part of the path");
        client.disconnect();
    }
    CoUninitialize();
    QX::GP::DeviceNotificationHelper::destroyWindow();
    QX::GP::exitCriticalSectionPool();
}

BENCHMARK(BM_PeriodSignalToBufferSwitch)
    ->Arg(64)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Takes this program's own options out of the arguments; false on a malformed one.
bool takeOwnOptions(int& argc, char** argv, unsigned& busy, bool& refuseRealTime)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (std::strncmp(argument, "--busy=", 7) == 0)
        {
            char* end = nullptr;
            const unsigned long count = std::strtoul(argument + 7, &end, 10);
            if (end == argument + 7 || *end != '\0' || count > 256)
                return false;
            busy = static_cast<unsigned>(count);
        }
        else if (std::strcmp(argument, "--refuse-realtime") == 0)
        {
            refuseRealTime = true;
        }
        else
        {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    unsigned busy = 0;
    bool refuseRealTime = false;
    if (!takeOwnOptions(argc, argv, busy, refuseRealTime))
    {
        std::fprintf(stderr, "usage: %s [--busy=N] [--refuse-realtime] [benchmark options]\n",
                     argv[0]);
        return 2;
    }
    // Before any thread exists, so that every thread and the driver host inherit it.
    if (refuseRealTime && !qxrt::dropRealTimePrivilege())
        std::fprintf(stderr, "the privilege of real-time scheduling could not be given up whole\n");
    if (busy > 0)
        g_busy = std::make_unique<asiobench::BusyProcesses>(busy);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_busy.reset();
    return 0;
}
