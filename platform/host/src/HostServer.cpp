#include "HostServer.h"

#include "ClientLimits.h"
#include "HostSummary.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>
#include <km/Port.h>
#include <sim/CaptureFile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

std::string trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Tells a connection that the host cannot serve it, and hangs up (when the object goes).
void refuse(int socket)
{
    devsock::tMessage refused;
    refused.header = devsock::makeHeader(devsock::eKind::Opened);
    refused.header.status = devsock::kStatusInsufficientResources;
    devsock::sendMessage(socket, refused, false);
}

std::string hex(NTSTATUS status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// How often the loop reads the driver's counters and looks at the capture.
constexpr std::chrono::milliseconds kWatchInterval{250};
} // namespace

HostServer::HostServer(InterfacePublisher& publisher, int signalFd)
    : m_publisher(publisher), m_signalFd(signalFd),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_reserve(::open("/dev/null", O_RDONLY | O_CLOEXEC))
{
}

HostServer::~HostServer()
{
    if (m_watcher != 0)
        km::unwatchDeviceInterfaces(m_watcher);
    closeAll();
}

void HostServer::say(const std::string& line)
{
    std::fprintf(stdout, "driverhost: %s\n", line.c_str());
    std::fflush(stdout);
}

void HostServer::wake()
{
    const std::uint64_t one = 1;
    (void)!::write(m_wake.get(), &one, sizeof one);
}

void HostServer::followInterfaces()
{
    m_watcher = km::watchDeviceInterfaces(
        [this](const GUID&, const std::u16string& path, bool arrived)
        {
            {
                std::lock_guard guard(m_lock);
                m_changes.push_back({path, arrived});
            }
            wake();
        });
}

void HostServer::applyInterfaceChanges()
{
    std::vector<tChange> changes;
    {
        std::lock_guard guard(m_lock);
        changes.swap(m_changes);
    }
    for (const tChange& change : changes)
    {
        const std::string text = devsock::toUtf8(change.path);
        if (!change.arrived)
        {
            m_publisher.unpublish(change.path);
            say("interface removed: " + text);
            continue;
        }
        std::string error;
        if (m_publisher.publish(change.path, error))
            say("interface published: " + text);
        else
            say("interface " + text + " cannot be published: " + error);
    }
}

void HostServer::accept(const InterfacePublisher::tListener& listener)
{
    for (;;)
    {
        devsock::UniqueFd socket(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!socket)
        {
            // Out of descriptors, the connection would stay on the listener and wake every
            // wait at once: it is taken off and hung up on.
            if (errno == EMFILE || errno == ENFILE)
                refuseWithoutDescriptor(listener);
            return;
        }
        const auto serving =
            std::count_if(m_connections.begin(), m_connections.end(),
                          [](const auto& entry) { return !entry.second->stopping(); });
        if (static_cast<std::size_t>(serving) >= hostlimits::kMaxConnections &&
            !dropOldestUnopened())
        {
            refuse(socket.get());
            continue;
        }
        const std::uint64_t number = m_nextConnection++;
        auto connection = std::make_shared<ClientConnection>(
            std::move(socket), listener.path, number,
            [this](std::uint64_t ended)
            {
                {
                    std::lock_guard guard(m_lock);
                    m_ended.push_back(ended);
                }
                wake();
            },
            countersGuard());
        // Without a thread or an eventfd to spare the connection is refused, with the answer a
        // client refused for want of a descriptor gets; the host goes on.
        if (!connection->start())
        {
            refuse(connection->socket());
            connection.reset();
            continue;
        }
        m_connections[number] = connection;
    }
}

ClientConnection::tRequestGuard HostServer::countersGuard() const
{
    if (m_counters == nullptr)
        return {};
    DriverCounters* counters = m_counters;
    return [counters](std::uint32_t ioControlCode, const ClientConnection::tSend& send)
    {
        // What the driver counted is read before a request that may clear it, and from
        // where it left the counters after.
        return DriverCounters::mayClear(ioControlCode) ? counters->readAround(send) : send();
    };
}

void HostServer::refuseWithoutDescriptor(const InterfacePublisher::tListener& listener)
{
    m_reserve.reset();
    devsock::UniqueFd socket(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (socket)
        refuse(socket.get());
    socket.reset();
    m_reserve = devsock::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

bool HostServer::dropOldestUnopened()
{
    // The map is ordered by connection number, so the first one found is the oldest.
    for (auto& [number, connection] : m_connections)
    {
        if (!connection->opened() && !connection->stopping())
        {
            connection->stop();
            return true;
        }
    }
    return false;
}

void HostServer::reapEnded()
{
    std::vector<std::uint64_t> ended;
    {
        std::lock_guard guard(m_lock);
        ended.swap(m_ended);
    }
    for (const std::uint64_t number : ended)
    {
        const auto it = m_connections.find(number);
        if (it == m_connections.end())
            continue;
        it->second->join();
        m_connections.erase(it);
    }
}

bool HostServer::command(const std::string& line, SimulatedDevice& device, DriverCounters& counters)
{
    const std::string word = trim(line);
    if (word.empty())
        return false;
    if (word == "quit")
        return true;
    if (word == "unplug")
    {
        // What this device counted, before it goes; the next one counts from zero.
        counters.read(device.interfacePaths());
        counters.release();
        if (device.unplug())
        {
            applyInterfaceChanges();
            say("unplugged");
        }
        else
            say("nothing to unplug: the device is not plugged in");
        return false;
    }
    if (word == "plug")
    {
        if (device.plugged())
        {
            say("the device is plugged in already");
            return false;
        }
        const NTSTATUS status = device.plug();
        applyInterfaceChanges();
        if (NT_SUCCESS(status))
            say("plugged in");
        else
            say("plugging in failed with status " + hex(status));
        return false;
    }
    if (word == "capture" || word.rfind("capture ", 0) == 0)
    {
        captureCommand(trim(word.substr(7)), device);
        return false;
    }
    say("unknown command '" + word + "' (commands: unplug, plug, capture FILE, quit)");
    return false;
}

void HostServer::captureCommand(const std::string& path, SimulatedDevice& device)
{
    if (path.empty())
    {
        say("capture needs a file name: capture FILE");
        return;
    }
    // The new path is looked at first: one that cannot be written (a typo) leaves the capture
    // under way running, and the run ends failed, as one whose capture failed.
    sayCaptureFiles(device);
    const QX::SIM::tCaptureStatus running = device.model().captureStatus();
    std::string why;
    if (!QX::SIM::captureFileWritable(path, why))
    {
        ++m_captureCommandFailures;
        say("capturing to '" + path + "' failed: " + why +
            (running.active ? "; still capturing to " + running.files.back().path : std::string()));
        return;
    }
    // The capture this one replaces ends here: a file it could not write is said now and fails
    // the run, as it would at the end.
    if (!running.path.empty() && !device.model().stopCapture())
    {
        ++m_captureCommandFailures;
        const QX::SIM::tCaptureStatus ended = device.model().captureStatus();
        say("capture: writing " + (ended.files.empty() ? ended.path : ended.files.back().path) +
            " failed");
    }
    m_captureFilesSaid = 0;
    if (device.model().startCapture(path, why))
    {
        say("capturing to " + path);
        return;
    }
    say("capturing to '" + path + "' failed" + (why.empty() ? std::string() : ": " + why));
}

bool HostServer::readCommands(SimulatedDevice& device, DriverCounters& counters)
{
    char buffer[1024];
    const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (length < 0)
    {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return false; // later
        // An input that cannot be read stays so (standard input opened for writing only, as
        // nohup gives it), while poll goes on reporting it: taken for later, it would spin.
        std::fprintf(stderr,
                     "driverhost: standard input cannot be read (%s): no commands are read from "
                     "now on, and SIGINT or SIGTERM quits\n",
                     std::strerror(errno));
        m_bStdinOpen = false;
        return false;
    }
    if (length == 0)
    {
        // The end of the input, whatever it comes from, is as quit, once a last line without
        // its newline has been done.
        m_bStdinOpen = false;
        const std::string last = m_pendingInput;
        m_pendingInput.clear();
        if (!command(last, device, counters))
            say("quitting at the end of the input");
        return true;
    }
    m_pendingInput.append(buffer, static_cast<std::size_t>(length));
    std::size_t newline;
    while ((newline = m_pendingInput.find('\n')) != std::string::npos)
    {
        const std::string line = m_pendingInput.substr(0, newline);
        m_pendingInput.erase(0, newline + 1);
        if (command(line, device, counters))
            return true;
    }
    return false;
}

void HostServer::watch(SimulatedDevice& device, DriverCounters& counters)
{
    counters.read(device.interfacePaths());
    sayCaptureFiles(device);
}

void HostServer::sayCaptureFiles(SimulatedDevice& device)
{
    const QX::SIM::tCaptureStatus capture = device.model().captureStatus();
    for (; m_captureFilesSaid < capture.files.size(); ++m_captureFilesSaid)
    {
        // The first file was named when the capture was asked for; one that could not be made
        // is said in the summary.
        const bool madeNot = capture.failed && m_captureFilesSaid + 1 == capture.files.size();
        if (m_captureFilesSaid > 0 && !madeNot)
            say(captureFileLine(capture, m_captureFilesSaid));
    }
}

void HostServer::run(SimulatedDevice& device, DriverCounters& counters)
{
    m_counters = &counters;
    auto nextWatch = std::chrono::steady_clock::now();
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextWatch)
        {
            watch(device, counters);
            nextWatch = now + kWatchInterval;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextWatch - now).count();
        std::vector<pollfd> fds;
        fds.push_back({m_signalFd, POLLIN, 0});
        fds.push_back({m_wake.get(), POLLIN, 0});
        fds.push_back({m_bStdinOpen ? STDIN_FILENO : -1, POLLIN, 0});
        const std::size_t firstListener = fds.size();
        for (const auto& listener : m_publisher.listeners())
            fds.push_back({listener.socket.get(), POLLIN, 0});

        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 1))) < 0)
        {
            if (errno == EINTR)
                continue;
            say(std::string("waiting failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents != 0)
        {
            signalfd_siginfo info{};
            if (::read(m_signalFd, &info, sizeof info) == sizeof info)
            {
                say(std::string("quitting on ") +
                    (info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM"));
                return;
            }
        }
        if (fds[1].revents != 0)
        {
            std::uint64_t count;
            (void)!::read(m_wake.get(), &count, sizeof count);
            applyInterfaceChanges();
            reapEnded();
        }
        // Listeners first: a command below may take them away.
        for (std::size_t i = firstListener; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            for (const auto& listener : m_publisher.listeners())
            {
                if (listener.socket.get() == fds[i].fd)
                    accept(listener);
            }
        }
        if (fds[2].revents != 0)
        {
            if (readCommands(device, counters))
                return;
            if ((fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (fds[2].revents & POLLIN) == 0)
                m_bStdinOpen = false;
        }
    }
}

void HostServer::closeAll()
{
    for (auto& [number, connection] : m_connections)
        connection->stop();
    for (auto& [number, connection] : m_connections)
        connection->join();
    m_connections.clear();
    {
        std::lock_guard guard(m_lock);
        m_ended.clear();
    }
    m_publisher.unpublishAll();
}
