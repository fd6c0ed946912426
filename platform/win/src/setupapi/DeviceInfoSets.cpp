/*
 * Implements the SetupAPI calls that list the device interfaces of one class, using the paths that
 * each registered device transport reports. SetupDiGetClassDevsW gathers the paths for a class
 * GUID into a shared tInfoSet and registers it in a process-wide map keyed by its address, and
 * that address is also the returned HDEVINFO. SetupDiEnumDeviceInterfaces and
 * SetupDiGetDeviceInterfaceDetailW look up the handle under the map's mutex, then work on the
 * shared_ptr they got, so a concurrent SetupDiDestroyDeviceInfoList cannot free the set while they
 * use it. An enumerated record carries its member index plus one in Reserved, and the detail call
 * turns that back into a path.
 */
#include "../devio/DeviceTransports.h"

#include "win/Errors.h"
#include "win/SetupApi.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The snapshot behind one handle: the class it was opened for and the distinct interface paths
// found at that moment, in transport order.
struct tInfoSet
{
    GUID interfaceClass{};
    std::vector<std::u16string> paths;
};

struct tInfoSets
{
    std::mutex lock;
    // Keyed by the tInfoSet's own address, which is the same pointer handed out as the HDEVINFO,
    // so a handle is valid exactly while its entry is here.
    std::map<const void*, std::shared_ptr<tInfoSet>> live;
};

tInfoSets& infoSets()
{
    static tInfoSets* instance = new tInfoSets; // lives until the process ends
    return *instance;
}

// Returns a shared owner, or null for an unknown handle; the copy keeps the set alive after the
// lock is released, even if the handle is destroyed meanwhile.
std::shared_ptr<tInfoSet> findSet(HDEVINFO set)
{
    tInfoSets& s = infoSets();
    std::lock_guard guard(s.lock);
    const auto it = s.live.find(set);
    return it == s.live.end() ? nullptr : it->second;
}

// Writes sizeof(GUID) bytes, so tInterfaceClass must hold at least that many; the GUID's in-memory
// layout is copied as is.
qxwin::tInterfaceClass classBytes(const GUID& guid)
{
    qxwin::tInterfaceClass bytes;
    std::memcpy(bytes.data(), &guid, sizeof(guid));
    return bytes;
}

// The member an interface record names (Reserved holds its index + 1), or null.
const std::u16string* memberOf(const tInfoSet& set, const SP_DEVICE_INTERFACE_DATA* data)
{
    // Reserved 0 marks a record that SetupDiEnumDeviceInterfaces never filled; for example,
    // Reserved 3 names paths[2], and any value past paths.size() is rejected.
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set.paths.size())
        return nullptr;
    return &set.paths[data->Reserved - 1];
}
} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags)
{
    // Only interface enumeration of a single class is supported: DIGCF_DEVICEINTERFACE must be set
    // and DIGCF_ALLCLASSES clear, while any other flag bits are accepted and ignored.
    if (!(flags & DIGCF_DEVICEINTERFACE) || (flags & DIGCF_ALLCLASSES))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    // A class GUID is required and filtering by enumerator is refused; parent is never used.
    if (!classGuid || enumerator)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<tInfoSet>();
    set->interfaceClass = *classGuid;
    // Each transport is asked for the class. A path reported twice is kept once, at its first
    // position, so member indices stay fixed for the life of the set.
    for (const auto& transport : qxwin::detail::deviceTransports())
    {
        for (std::u16string& path : transport->interfacePaths(classBytes(*classGuid)))
        {
            if (std::find(set->paths.begin(), set->paths.end(), path) == set->paths.end())
                set->paths.push_back(std::move(path));
        }
    }
    tInfoSets& s = infoSets();
    std::lock_guard guard(s.lock);
    // The key is taken before the move, because set is empty afterwards.
    const void* key = set.get();
    s.live.emplace(key, std::move(set));
    SetLastError(ERROR_SUCCESS);
    return const_cast<void*>(key);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                 const GUID* interfaceClassGuid, DWORD memberIndex,
                                 PSP_DEVICE_INTERFACE_DATA interfaceData)
{
    const std::shared_ptr<tInfoSet> set = findSet(deviceInfoSet);
    if (!set)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Filtering by a device info element is not supported, so deviceInfoData must be null.
    if (deviceInfoData || !interfaceClassGuid || !interfaceData)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // A class other than the set's yields no members, the same as running past the end: with 2
    // paths, index 2 fails with ERROR_NO_MORE_ITEMS, which ends a caller's loop.
    if (*interfaceClassGuid != set->interfaceClass || memberIndex >= set->paths.size())
    {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    interfaceData->InterfaceClassGuid = set->interfaceClass;
    interfaceData->Flags = SPINT_ACTIVE;
    // Stored one-based so that a zero Reserved stays invalid in memberOf.
    interfaceData->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      DWORD* requiredSize, PSP_DEVINFO_DATA deviceInfoData)
{
    const std::shared_ptr<tInfoSet> set = findSet(deviceInfoSet);
    if (!set)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::u16string* path = memberOf(*set, interfaceData);
    // A nonzero size with no buffer is a parameter error; a null buffer with size 0 is a size
    // query and goes on.
    if (!path || (!detail && detailSize != 0))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // This is the bytes from the structure start to DevicePath, plus the path and its terminator.
    // With DevicePath after the 4-byte cbSize, a 10-character path needs 4 + 22 = 26 bytes.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                           (path->size() + 1) * sizeof(WCHAR));
    // The size is reported before the buffer checks, so a size query receives it along with
    // ERROR_INSUFFICIENT_BUFFER.
    if (requiredSize)
        *requiredSize = needed;
    if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!detail || detailSize < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Copies the terminator too; this relies on char16_t and WCHAR both being 2 bytes wide.
    std::memcpy(detail->DevicePath, path->c_str(), (path->size() + 1) * sizeof(WCHAR));
    if (deviceInfoData)
    {
        if (deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // ClassGuid is zeroed and DevInst receives the one-based member index rather than a device
        // instance.
        deviceInfoData->ClassGuid = GUID{};
        deviceInfoData->DevInst = static_cast<DWORD>(interfaceData->Reserved);
        deviceInfoData->Reserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet)
{
    tInfoSets& s = infoSets();
    std::lock_guard guard(s.lock);
    // Erasing drops only the map's reference, so a set still held by a call in progress is freed
    // when that call returns. Success does not set the last error.
    if (s.live.erase(deviceInfoSet) == 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
