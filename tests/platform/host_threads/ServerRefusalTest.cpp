// The host's server with a connection whose threads the system will not start: the client gets
// the same answer as one refused for want of a descriptor (the host cannot serve it) before it
// is hung up on, and the server goes on accepting clients.
#include "HostServer.h"
#include "InterfacePublisher.h"
#include "RefusingThreadStart.h"
#include "SimulatedDevice.h"

#include <devsock/Messages.h>
#include <devsock/RuntimeFolder.h>
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/Pnp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace
{
// A driver with nothing to add: the server only needs one loaded for its device.
NTSTATUS enterNothing(PDRIVER_OBJECT, PUNICODE_STRING)
{
    return STATUS_SUCCESS;
}

// The server's standard input, from which it takes its commands, is a pipe of the test's for
// as long as the object lives.
class CommandPipe
{
public:
    CommandPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_write = devsock::UniqueFd(ends[1]);
        m_stdin = devsock::UniqueFd(::dup(STDIN_FILENO));
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }
    ~CommandPipe()
    {
        if (m_stdin)
            ::dup2(m_stdin.get(), STDIN_FILENO);
    }
    CommandPipe(const CommandPipe&) = delete;
    CommandPipe& operator=(const CommandPipe&) = delete;

    bool valid() const { return m_write && m_stdin; }
    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(m_write.get(), text.data(), text.size()) ==
               static_cast<ssize_t>(text.size());
    }

private:
    devsock::UniqueFd m_write;
    devsock::UniqueFd m_stdin;
};

// The server's loop on a thread of its own, from construction until it is told to quit when
// the object goes.
class Serving
{
public:
    Serving(HostServer& server, SimulatedDevice& device, CommandPipe& commands)
        : m_commands(commands),
          m_thread([this, &server, &device] { server.run(device, m_counters); })
    {
    }
    ~Serving()
    {
        EXPECT_TRUE(m_commands.send("quit"));
        m_thread.join();
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    CommandPipe& m_commands;
    DriverCounters m_counters;
    std::thread m_thread;
};

struct tServerRefusalCase
{
    const char* name;
    std::set<std::size_t> refused; // a connection starts its event signaller first
};

class ServerRefusalTest : public ::testing::TestWithParam<tServerRefusalCase>
{
protected:
    void SetUp() override
    {
        km::bootRealTimeKernel(1);
        km::setBugCheckMode(km::BugCheckMode::Record);
        std::string pattern = ::testing::TempDir() + "qxserver-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        sigset_t none;
        sigemptyset(&none);
        m_signals = devsock::UniqueFd(::signalfd(-1, &none, SFD_CLOEXEC));
        ASSERT_TRUE(m_signals);
    }
    void TearDown() override
    {
        km::shutdownKernel();
        ::rmdir(m_folder.c_str());
    }

    // A client of the published interface.
    devsock::UniqueFd connect() const
    {
        return devsock::connectEntry(m_folder, devsock::entryNameOfPath(kPath));
    }

    // The next message on a client's connection, or nothing when it is hung up on (or nothing
    // comes within the guard).
    static std::optional<devsock::tMessage> receive(int socket)
    {
        pollfd fd{socket, POLLIN, 0};
        if (::poll(&fd, 1, 60000) <= 0)
            return std::nullopt;
        devsock::tMessage message;
        std::int32_t why = 0;
        if (devsock::receiveMessage(socket, message, why) != devsock::eReceived::Message)
            return std::nullopt;
        return message;
    }

    static constexpr const char16_t* kPath =
        u"\\\\?\\USB#VID_2F1A&PID_1100#REFUSAL#{4b0c9e21-6d3a-4f7b-a1c2-5e6f708192a3}";
    std::string m_folder;
    devsock::UniqueFd m_signals;
};

TEST_P(ServerRefusalTest, AConnectionThatCannotStartIsToldSoAndTheServerGoesOn)
{
    CommandPipe commands;
    ASSERT_TRUE(commands.valid());
    km::LoadedDriver driver(enterNothing);
    ASSERT_TRUE(driver.loaded());
    SimulatedDevice device(driver, {});
    InterfacePublisher publisher(m_folder);
    std::string error;
    ASSERT_TRUE(publisher.publish(kPath, error)) << error;
    HostServer server(publisher, m_signals.get());

    refusingthreads::refuse(GetParam().refused);
    {
        Serving serving(server, device, commands);
        {
            const devsock::UniqueFd refused = connect();
            ASSERT_TRUE(refused);
            const std::optional<devsock::tMessage> answer = receive(refused.get());
            ASSERT_TRUE(answer) << "hung up on without an answer";
            EXPECT_EQ(answer->header.kind, static_cast<std::uint16_t>(devsock::eKind::Opened));
            EXPECT_EQ(answer->header.status, devsock::kStatusInsufficientResources);
            EXPECT_FALSE(receive(refused.get())) << "the refused connection stays open";
        }

        // The next client is served: its Open is answered (the interface is none of the
        // kernel's, so it is not opened).
        refusingthreads::refuse({});
        const devsock::UniqueFd served = connect();
        ASSERT_TRUE(served);
        devsock::tMessage open;
        open.header = devsock::makeHeader(devsock::eKind::Open);
        ASSERT_EQ(devsock::sendMessage(served.get(), open), 0);
        const std::optional<devsock::tMessage> opened = receive(served.get());
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->header.kind, static_cast<std::uint16_t>(devsock::eKind::Opened));
        EXPECT_NE(opened->header.status, devsock::kStatusInsufficientResources);
        EXPECT_NE(opened->header.status, devsock::kStatusSuccess);
    }
    server.closeAll();
    EXPECT_EQ(refusingthreads::running(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Starts, ServerRefusalTest,
                         ::testing::Values(tServerRefusalCase{"SignallerRefused", {0}},
                                           tServerRefusalCase{"ConnectionThreadRefused", {1}}),
                         [](const ::testing::TestParamInfo<tServerRefusalCase>& info)
                         { return std::string(info.param.name); });
} // namespace
