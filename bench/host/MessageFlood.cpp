/*
 * Runs a set of flooder processes that each keep many device messages in flight to the audio
 * driver, and totals how many got answered. Flooders::start forks children that re-run this same
 * executable with "--flood" and the seconds, which BystanderBench's main sends to floodMessages,
 * with each child's stdout on a pipe. floodMessages opens the first present audio driver
 * interface, keeps kFloodDepth overlapped requests going until the time is up, and prints
 * "answered N". Flooders::finish reads each pipe to its end, reaps the child and sums the counts;
 * the destructor calls it so no child is left unreaped.
 */
#include "MessageFlood.h"

#include <qorx4/ControlCodes.h>

#include "win/DeviceIoControl.h"
#include "win/Errors.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"
#include "win/SetupApi.h"
#include "win/Synch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hostbench
{
namespace
{
// Messages each flooder keeps in flight.
constexpr std::size_t kFloodDepth = 32;

std::u16string firstAudioInterface()
{
    GUID audioClass;
    std::memcpy(&audioClass, &GUID_DEVINTERFACE_AUDIO_DRIVER, sizeof audioClass);
    std::u16string path;
    HDEVINFO set =
        SetupDiGetClassDevsW(&audioClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return path;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &audioClass, 0, &data))
    {
        DWORD needed = 0;
        // The first call, with no buffer, only yields the size needed. cbSize is set to the
        // struct's own size, not the block's, as SetupAPI requires.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<std::uint8_t> block(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr))
            path = detail->DevicePath;
    }
    SetupDiDestroyDeviceInfoList(set);
    return path;
}

// One message in flight. The driver writes into it while the message is pending, so slots live in
// a vector that is sized once and never resized.
struct tSlot
{
    OVERLAPPED record{};
    std::uint8_t input[1] = {1};
    std::uint8_t output[16] = {};
};

// The event is manual-reset, so it is cleared before each send. Returns true when the message
// completed at once or is pending.
bool send(HANDLE device, tSlot& slot)
{
    ResetEvent(slot.record.hEvent);
    DWORD got = 0;
    return DeviceIoControl(device, IOCTL_USB_SEND_MESSAGE, slot.input, sizeof slot.input,
                           slot.output, sizeof slot.output, &got, &slot.record) ||
           GetLastError() == ERROR_IO_PENDING;
}
} // namespace

int floodMessages(int seconds)
{
    const std::u16string path = firstAudioInterface();
    HANDLE device = path.empty() ? INVALID_HANDLE_VALUE
                                 : CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE)
    {
        std::printf("failed: no device\n");
        return 1;
    }
    std::vector<tSlot> slots(kFloodDepth);
    for (tSlot& slot : slots)
    {
        slot.record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!send(device, slot))
        {
            std::printf("failed: sending, error %u\n", static_cast<unsigned>(GetLastError()));
            return 1;
        }
    }
    std::uint64_t answered = 0;
    bool failed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!failed && std::chrono::steady_clock::now() < end)
    {
        // Slots are waited on in order, and each answered one is sent again at once, so the depth
        // stays constant. The time is checked only after a full round.
        for (tSlot& slot : slots)
        {
            DWORD got = 0;
            if (!GetOverlappedResult(device, &slot.record, &got, TRUE) || !send(device, slot))
            {
                std::printf("failed: a message, error %u\n", static_cast<unsigned>(GetLastError()));
                failed = true;
                break;
            }
            ++answered;
        }
    }
    // Every slot's last request is waited for before its event is closed.
    for (tSlot& slot : slots)
    {
        DWORD got = 0;
        GetOverlappedResult(device, &slot.record, &got, TRUE);
        CloseHandle(slot.record.hEvent);
    }
    CloseHandle(device);
    // The exact line that finish parses.
    std::printf("answered %llu\n", static_cast<unsigned long long>(answered));
    return failed ? 1 : 0;
}

Flooders::~Flooders()
{
    finish();
}

bool Flooders::start(unsigned count, int seconds)
{
    const std::string secondsText = std::to_string(seconds);
    for (unsigned i = 0; i < count; ++i)
    {
        int output[2];
        // O_CLOEXEC keeps later children from inheriting earlier pipes, whose read ends would
        // otherwise never see EOF. dup2's copy loses the flag, so stdout survives exec.
        if (::pipe2(output, O_CLOEXEC) != 0)
            return false;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::dup2(output[1], STDOUT_FILENO);
            ::execl("/proc/self/exe", "bench_host_bystander", "--flood", secondsText.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(output[1]);
        if (pid < 0)
        {
            ::close(output[0]);
            // Children already started stay in m_children and are reaped by finish.
            return false;
        }
        m_children.push_back({pid, output[0]});
    }
    return true;
}

std::int64_t Flooders::finish()
{
    std::int64_t total = 0;
    bool failed = false;
    for (const tChild& child : m_children)
    {
        std::string text;
        char buffer[256];
        ssize_t length;
        // The pipe is drained before waitpid, so a child never blocks on a full pipe.
        while ((length = ::read(child.output, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(length));
        ::close(child.output);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        unsigned long long answered = 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::sscanf(text.c_str(), "answered %llu", &answered) != 1)
        {
            // Only the first failure's status and output are kept.
            if (!failed)
                m_failure = "a flooder ended with status " + std::to_string(status) + ": " + text;
            failed = true;
        }
        total += static_cast<std::int64_t>(answered);
    }
    m_children.clear();
    // m_children is cleared, so the destructor's call after an explicit finish does nothing.
    return failed ? -1 : total;
}
} // namespace hostbench
