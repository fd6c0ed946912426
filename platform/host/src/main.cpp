// driverhost: the kernel driver in a process of its own, serving other processes.
#include "DriverCounters.h"
#include "DriverModule.h"
#include "HostOptions.h"
#include "HostServer.h"
#include "HostSummary.h"
#include "InterfacePublisher.h"
#include "SimulatedDevice.h"

#include <devsock/RuntimeFolder.h>
#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/PoolAudit.h>
#include <registry/Store.h>
#include <rt/MemoryLock.h>
#include <rt/Priorities.h>
#include <rt/ThreadScheduling.h>
#include <sim/CaptureFile.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
constexpr int kExitClean = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The run ended, but the driver left pool behind or broke a rule of the kernel.
constexpr int kExitDriverFault = 3;

constexpr unsigned kWorkerThreads = 4;

void fail(const std::string& line)
{
    std::fprintf(stderr, "driverhost: %s\n", line.c_str());
}

std::string hex(NTSTATUS status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// Said once, plainly: whether the kernel's clock runs in real time, and why not.
void sayRealTime(const km::RealTimeScheduler& scheduler)
{
    if (scheduler.realTime())
        HostServer::say("real time: timers, DPCs and the USB bus run SCHED_FIFO " +
                        std::to_string(qxrt::KERNEL_DISPATCH_PRIORITY));
    else
        HostServer::say("no real time: " + qxrt::realTimeRefusal(qxrt::KERNEL_DISPATCH_PRIORITY) +
                        ", so timers, DPCs and the USB bus run at ordinary priority and may be "
                        "late under load");
}

// Runs the driver from load to unload; the kernel is booted around it.
int serve(const tHostOptions& options, const std::string& folder, int signalFd,
          PDRIVER_INITIALIZE entry)
{
    const km::RealTimeScheduler& scheduler = km::bootRealTimeKernel(kWorkerThreads);
    sayRealTime(scheduler);
    // A rule the driver breaks is kept and reported at the end, not a crash of the host.
    km::setBugCheckMode(km::BugCheckMode::Record);

    tHostReport report;
    {
        km::LoadedDriver driver(entry);
        if (!driver.loaded())
        {
            fail("the driver's DriverEntry failed with status " + hex(driver.status()));
            km::shutdownKernel();
            return kExitFailed;
        }
        InterfacePublisher publisher(folder);
        HostServer server(publisher, signalFd);
        server.followInterfaces();

        SimulatedDevice::tSettings settings;
        if (options.serialGiven)
            settings.serialNumber = devsock::toUtf16(options.serialNumber);
        settings.driftPpm = options.driftPpm;
        {
            SimulatedDevice device(driver, settings);
            DriverCounters counters;
            if (!options.capturePath.empty())
                device.model().startCapture(options.capturePath);
            const NTSTATUS plugged = device.plug();
            server.applyInterfaceChanges();
            if (!NT_SUCCESS(plugged))
                HostServer::say("plugging the device in failed with status " + hex(plugged));
            HostServer::say("ready: " + std::to_string(publisher.listeners().size()) +
                            " interface(s) in " + folder);

            server.run(device, counters);

            // The driver's counters as they stand, and the host's handle closed: the device
            // goes only once every handle has.
            counters.read(device.interfacePaths());
            counters.release();
            report.driver = counters.counts();
            // Clients first (their handles close in the driver, which stops streaming for
            // them), then the device, then the driver.
            server.closeAll();
            device.removeAll();
            // The file captured to last, whether asked for at the start or by a command.
            device.model().stopCapture();
            report.capture = device.model().captureStatus();
            report.captureCommandFailures = server.captureCommandFailures();
            report.output = device.model().outputStats();
            report.channels = device.model().sequenceCounts();
        }
        driver.unload();
    }
    report.outstandingPool = km::outstandingPool();
    report.stops = km::bugChecks();
    km::shutdownKernel();

    for (const std::string& line : summaryLines(report))
        HostServer::say(line);
    if (!driverEndedClean(report))
        return kExitDriverFault;
    // A run whose capture is missing or cut short is no run a caller may compare against.
    return report.capture.failed || report.captureCommandFailures > 0 ? kExitFailed : kExitClean;
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<tHostOptions> options =
        parseHostOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options)
    {
        fail(error);
        std::fputs(hostUsage().c_str(), stderr);
        return kExitUsage;
    }
    if (options->help)
    {
        std::fputs(hostUsage().c_str(), stdout);
        return kExitClean;
    }

    // Before any thread exists: the quit signals reach the loop only, through a signalfd, and a
    // reader that went away is no reason to end.
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const devsock::UniqueFd signals(::signalfd(-1, &quit, SFD_CLOEXEC));
    if (!signals)
    {
        fail(std::string("no signal descriptor: ") + std::strerror(errno));
        return kExitFailed;
    }

    const std::string folder = devsock::defaultRuntimeFolder();
    if (std::string problem; !devsock::ensureFolder(folder, problem))
    {
        const std::string origin = devsock::runtimeFolderOrigin(folder);
        fail("cannot use the runtime folder " + folder +
             (origin.empty() ? std::string() : " (" + origin + ")") + ": " + problem);
        return kExitFailed;
    }
    // What a host that ended without quitting left behind goes before the lock is taken: while
    // the lock is free, clients count no socket of the folder as an interface, so removing them
    // announces nothing.
    if (devsock::folderServed(folder))
    {
        fail("another driver host serves " + folder);
        return kExitFailed;
    }
    InterfacePublisher::removeLeftovers(folder);
    const devsock::UniqueFd lock = devsock::lockFolder(folder);
    if (!lock)
    {
        fail(errno == EAGAIN ? "another driver host serves " + folder
                             : "cannot lock " + folder + ": " + std::strerror(errno));
        return kExitFailed;
    }

    const std::string modulePath =
        options->driverModule.empty() ? DriverModule::defaultPath() : options->driverModule;
    DriverModule module(modulePath);
    if (module.entry() == nullptr)
    {
        fail("cannot load the driver module " + modulePath + ": " + module.error());
        return kExitFailed;
    }
    if (std::string why;
        !options->capturePath.empty() && !QX::SIM::captureFileWritable(options->capturePath, why))
    {
        fail("cannot write the capture file " + options->capturePath + ": " + why);
        return kExitFailed;
    }

    // Before the kernel's threads start: their stacks and everything mapped later (the clients'
    // buffers among them) stay resident once touched.
    const qxrt::tMemoryLock memory = qxrt::lockProcessMemory();
    HostServer::say(memory.locked ? std::string("memory locked")
                                  : "memory not locked: " + memory.refusal);

    const auto registry = QX::Registry::defaultRegistryFolder();
    HostServer::say("driver module " + modulePath);
    if (registry.ok())
        HostServer::say("registry in " + registry.value().string());
    return serve(*options, folder, signals.get(), module.entry());
}
