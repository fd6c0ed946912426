/*
 * Finds the probe driver's interfaces through SetupAPI, opens one, and issues control calls on it
 * for the host tests. The interface class comes from the probe's byte table. listInterfaces gives
 * the device paths that openProbe picks the first of. call wraps one DeviceIoControl and waits for
 * it to finish whether or not the handle is overlapped, and stats uses call to read the probe's
 * counter block.
 */
#include "ProbeClient.h"

#include "win/Errors.h"
#include "win/SetupApi.h"
#include "win/Synch.h"

#include <cstring>

namespace probeclient
{
GUID probeClass()
{
    GUID guid;
    // Copies exactly sizeof(GUID) bytes of the table, without reading them field by field.
    std::memcpy(&guid, hostprobe::kInterfaceClassBytes.data(), sizeof guid);
    return guid;
}

std::vector<std::u16string> listInterfaces(const GUID& interfaceClass)
{
    std::vector<std::u16string> paths;
    HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // Enumeration ends at the first index for which SetupDiEnumDeviceInterfaces fails.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, i, &data); ++i)
    {
        DWORD needed = 0;
        // This call only asks for the size; its failure is expected.
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<std::uint8_t> block(needed);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
        // cbSize is the size of the fixed structure, not of the whole block.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HANDLE open(const std::u16string& path, bool overlapped)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
}

HANDLE openProbe(bool overlapped)
{
    const std::vector<std::u16string> paths = listInterfaces(probeClass());
    if (paths.empty())
    {
        // Sets a last error, so callers see the same kind of failure as from a failed CreateFileW.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return open(paths.front(), overlapped);
}

tCall call(HANDLE device, DWORD code, const std::vector<std::uint8_t>& input, DWORD outputLength)
{
    tCall result;
    std::vector<std::uint8_t> in = input;
    result.output.assign(outputLength, 0);
    DWORD bytes = 0;
    // With a record of its own, so that a handle opened for overlapped requests waits as well.
    OVERLAPPED record{};
    record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Empty buffers are passed as null pointers.
    result.ok = DeviceIoControl(device, code, in.empty() ? nullptr : in.data(),
                                static_cast<DWORD>(in.size()),
                                result.output.empty() ? nullptr : result.output.data(),
                                outputLength, &bytes, &record) != FALSE;
    if (!result.ok && GetLastError() == ERROR_IO_PENDING)
        result.ok = GetOverlappedResult(device, &record, &bytes, TRUE) != FALSE;
    // The error is read before CloseHandle can change it.
    result.error = result.ok ? 0 : GetLastError();
    CloseHandle(record.hEvent);
    result.bytes = bytes;
    // Trims the output to the bytes returned and never grows it: a 16-byte buffer with 8 bytes
    // returned keeps 8.
    result.output.resize(std::min<std::size_t>(bytes, result.output.size()));
    return result;
}

hostprobe::tProbeStats stats(HANDLE device)
{
    hostprobe::tProbeStats stats{};
    const tCall reply = call(device, hostprobe::STATS, {}, sizeof stats);
    // Anything short of a full counter block leaves all counters at zero.
    if (reply.ok && reply.output.size() == sizeof stats)
        std::memcpy(&stats, reply.output.data(), sizeof stats);
    return stats;
}
} // namespace probeclient
