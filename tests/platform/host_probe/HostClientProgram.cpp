// A client of the host probe driver in a process of its own, for the driver host's tests. It
// reaches the host named by QX_RUNTIME_DIR and plays one scenario:
//
//   hold  opens the probe, hands it an event and a locked range, leaves three requests
//         waiting, says "ready" and waits to be killed
//   echo  sends one request, says "echo ok" when the reply is the input, and ends
#include "ProbeClient.h"

#include "win/Synch.h"
#include "win/VirtualMemory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
int fail(const char* what)
{
    std::printf("client: %s failed (%u)\n", what, static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
    return 1;
}

int hold()
{
    HANDLE device = probeclient::openProbe(true);
    if (device == INVALID_HANDLE_VALUE)
        return fail("open");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto handleValue = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event));
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD bytes = 0;
    auto callAndWait = [&](DWORD code, void* input, DWORD inputLength)
    {
        ResetEvent(record.hEvent);
        if (!DeviceIoControl(device, code, input, inputLength, nullptr, 0, &bytes, &record) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        return GetOverlappedResult(device, &record, &bytes, TRUE) != FALSE;
    };
    std::uint64_t value = handleValue;
    if (!callAndWait(hostprobe::TAKE_EVENT, &value, sizeof value))
        return fail("TAKE_EVENT");
    void* memory = VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr)
        return fail("VirtualAlloc");
    std::memset(memory, 1, 8192);
    hostprobe::tLockRequest lock{reinterpret_cast<std::uintptr_t>(memory), 8192, 1};
    if (!callAndWait(hostprobe::LOCK, &lock, sizeof lock))
        return fail("LOCK");

    OVERLAPPED parked[3]{};
    std::uint32_t order[3]{};
    for (int i = 0; i < 3; ++i)
    {
        parked[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (DeviceIoControl(device, hostprobe::PARK, nullptr, 0, &order[i], 4, nullptr,
                            &parked[i]) ||
            GetLastError() != ERROR_IO_PENDING)
            return fail("PARK");
    }
    // Requests of one handle reach the driver in order: once this count is back, the three
    // wait in the driver.
    if (probeclient::stats(device).parked < 3)
        return fail("PARK");
    std::printf("client: ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

int echo()
{
    HANDLE device = probeclient::openProbe();
    if (device == INVALID_HANDLE_VALUE)
        return fail("open");
    const std::vector<std::uint8_t> input = {'h', 'e', 'l', 'l', 'o'};
    const probeclient::tCall reply = probeclient::call(device, hostprobe::ECHO, input, 16);
    CloseHandle(device);
    if (!reply.ok || reply.output != input)
        return fail("ECHO");
    std::printf("client: echo ok\n");
    std::fflush(stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "hold")
        return hold();
    if (scenario == "echo")
        return echo();
    std::printf("usage: qxtest_host_client hold|echo\n");
    return 2;
}
