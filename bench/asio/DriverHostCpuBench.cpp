// What the driver host costs while a client streams: the ASIO driver plays a tone through the
// driver host, as asiohost --tone does, and the benchmark reads the host process's own CPU time
// (user and system, every thread) from /proc over ten seconds of streaming (QX_BENCH_SECONDS to
// change it), without the signal trace the latency benchmark has the host write. Other programs
// on the machine do not count in it; only the wall time it is divided by is theirs to stretch,
// and streaming keeps to the sample clock whatever they do.
//
// Cases: 44.1 kHz with 256 frames per period (the driver's defaults) and 48 kHz with 32 frames,
// each with the driver's USB buffer length (usb_ms) as configured.
//
// Counters: cpu_pct (the host's CPU time per second of streaming, in percent of one core),
// switches_per_s (context switches of the host's threads per second: how often they sleep and
// wake), underruns (client underruns the driver counted), usb_ms, and rt_host (the SCHED_FIFO
// priority of the host's kernel threads, 0 when real time is not in force).
#include "DriverHostChild.h"
#include "ProcessCpu.h"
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

#include "win/ComInit.h"
#include "win/Messages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
void BM_DriverHostStreamingCpu(benchmark::State& state)
{
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto frames = static_cast<std::uint32_t>(state.range(1));
    // Without the signal trace: its record per period is a file write of the benchmark's, not
    // work of the host.
    asiobench::DriverHostChild host(false);
    std::string error;
    if (!host.startWithDriver(QX_BENCH_REGSVR32, QX_BENCH_ASIO_DRIVER, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    asiobench::prepareClientProcess(0x51584350); // "QXCP"
    {
        AudioClient::Device client;
        tBufferConfig config{};
        if (!client.connect([] {}) || !asiobench::configureStream(client, rate, frames, 0, error) ||
            !client.getBufferConfig(&config))
        {
            state.SkipWithError(error.empty() ? "no device" : error.c_str());
            return;
        }
        std::vector<asiohost::tDriverEntry> drivers;
        const asiohost::tDriverEntry* entry =
            asiohost::listDrivers(drivers, error) ? asiohost::findDriver(drivers, "") : nullptr;
        asiohost::DriverSession session(entry ? *entry : asiohost::tDriverEntry{});
        if (!entry || !session.open(error))
        {
            state.SkipWithError(("the ASIO driver: " + error).c_str());
            return;
        }
        asiohost::ToneGenerator tone(4, rate);
        asiohost::HostCallbacks::instance().reset();

        const double seconds = asiobench::benchSeconds(10.0);
        tDriverStatus status{};
        asiobench::tProcessCpu before;
        asiobench::tProcessCpu after;
        double wall = 0;
        int hostPriority = 0;
        for (auto _ : state)
        {
            client.resetStatistics(0);
            if (!session.startPlayback({0, 1, 2, 3}, &tone, error))
            {
                state.SkipWithError(error.c_str());
                break;
            }
            // Streaming under way and the start behind it before the host's time counts.
            asiobench::pumpMessagesFor(std::chrono::seconds(1));
            hostPriority = asiobench::highestRealTimePriority(host.pid());
            before = asiobench::readProcessCpu(host.pid());
            const auto begin = std::chrono::steady_clock::now();
            asiobench::pumpMessagesFor(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds)));
            after = asiobench::readProcessCpu(host.pid());
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            session.stopPlayback();
            client.getStatus(&status);
        }
        asiohost::HostCallbacks::instance().reset();
        session.close();
        if (before.seconds < 0 || after.seconds < 0 || wall <= 0)
        {
            state.SkipWithError("the driver host's CPU time is unreadable");
        }
        else
        {
            const double cpu = after.seconds - before.seconds;
            state.counters["cpu_pct"] = 100.0 * cpu / wall;
            state.counters["switches_per_s"] =
                static_cast<double>(after.switches - before.switches) / wall;
            state.counters["underruns"] = status.clientUnderruns;
            state.counters["usb_ms"] = config.usbBufferMs;
            state.counters["rt_host"] = hostPriority;
            std::fprintf(stderr,
                         "%u Hz, %u frames, %u ms USB requests: driver host %.2f%% of a core\n",
                         rate, frames, config.usbBufferMs, 100.0 * cpu / wall);
        }
        client.disconnect();
    }
    CoUninitialize();
    QX::GP::DeviceNotificationHelper::destroyWindow();
    QX::GP::exitCriticalSectionPool();
}

BENCHMARK(BM_DriverHostStreamingCpu)
    ->ArgNames({"rate", "frames"})
    ->Args({44100, 256})
    ->Args({48000, 32})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
