// The host's loop: interfaces published as they are enabled and taken away as they go, clients
// accepted on them (each on a connection of its own), the commands on standard input and the
// quit signals.
#pragma once

#include "ClientConnection.h"
#include "DriverCounters.h"
#include "InterfacePublisher.h"
#include "SimulatedDevice.h"

#include <devsock/UniqueFd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HostServer
{
public:
    // signalFd: a signalfd of the quit signals (blocked in every thread).
    HostServer(InterfacePublisher& publisher, int signalFd);
    // Stops following the kernel and ends every connection.
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Follows the kernel's interfaces from now on (before any device is plugged in).
    void followInterfaces();
    // Publishes and takes away what the kernel announced so far.
    void applyInterfaceChanges();

    // Serves until quit, by command, signal or the end of the input; now and then (and before
    // the device is unplugged) it reads the driver's counters and says when the capture went on
    // in a file of its own at a rate change. The connections it accepts read the counters around
    // a client's request that may clear them, so counters must outlive them (closeAll).
    void run(SimulatedDevice& device, DriverCounters& counters);

    // Ends every connection (each handle closed in the driver) and takes the entries away.
    void closeAll();

    // How many capture commands failed: refused a path, or the capture they replaced could not
    // be written. Each was said when it happened; any fails the run.
    unsigned captureCommandFailures() const { return m_captureCommandFailures; }

    // A line on standard output, prefixed with the program's name.
    static void say(const std::string& line);

private:
    struct tChange
    {
        std::u16string path;
        bool arrived;
    };

    void accept(const InterfacePublisher::tListener& listener);
    // What a connection does around each request: the driver's counters read around one that
    // may clear them.
    ClientConnection::tRequestGuard countersGuard() const;
    // Takes a connection the host has no descriptor for off the listener and hangs up on it,
    // with the descriptor kept in reserve for that.
    void refuseWithoutDescriptor(const InterfacePublisher::tListener& listener);
    // Makes room at the limit by hanging up on the oldest connection that has not opened the
    // device yet; false when every connection has.
    bool dropOldestUnopened();
    void reapEnded();
    // True when the command was quit.
    bool command(const std::string& line, SimulatedDevice& device, DriverCounters& counters);
    bool readCommands(SimulatedDevice& device, DriverCounters& counters);
    void captureCommand(const std::string& path, SimulatedDevice& device);
    // Says each file the capture under way went on in since this was last done.
    void sayCaptureFiles(SimulatedDevice& device);
    // The work done now and then while serving.
    void watch(SimulatedDevice& device, DriverCounters& counters);
    void wake();

    InterfacePublisher& m_publisher;
    int m_signalFd;
    devsock::UniqueFd m_wake; // an eventfd: interface changes or ended connections wait
    std::uint64_t m_watcher = 0;
    DriverCounters* m_counters = nullptr; // while run() serves, and for its connections
    bool m_bStdinOpen = true;
    unsigned m_captureCommandFailures = 0;
    std::size_t m_captureFilesSaid = 0; // of the capture under way
    std::string m_pendingInput;

    std::mutex m_lock; // guards the two queues
    std::vector<tChange> m_changes;
    std::vector<std::uint64_t> m_ended;

    std::map<std::uint64_t, std::shared_ptr<ClientConnection>> m_connections;
    std::uint64_t m_nextConnection = 1;
    devsock::UniqueFd m_reserve; // a descriptor kept free for refusing connections
};
