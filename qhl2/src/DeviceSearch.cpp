// The device search: the present interfaces of a class through SetupAPI, then arrivals and
// removals through the foundation's notification window.
#include "qx/qhl2/USBDeviceFactoryOSImpl.h"

#include "win/CharCase.h"
#include "win/Files.h"
#include "win/GuidText.h"
#include "win/Handles.h"
#include "win/Hid.h"
#include "win/OverlappedIo.h"
#include "win/SetupApi.h"
#include "win/UsbDeviceInterface.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace QX::QHL2
{
namespace
{
// The key under which every path is stored and looked up; lower-casing makes paths that differ
// only in letter case map to one entry.
GP::String lowerCased(const char16_t* path)
{
    GP::String text(path, -1);
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The HID interface class, asked once per process.
const GUID& hidInterfaceGuid()
{
    static const GUID guid = []
    {
        GUID g{};
        HidD_GetHidGuid(&g);
        return g;
    }();
    return guid;
}
} // namespace

USBDeviceFactory::OSImpl::OSImpl(USBDeviceFactory& owner) : m_owner(owner) {}

USBDeviceFactory::OSImpl::~OSImpl()
{
    if (m_bRegistered)
        GP::DeviceNotificationHelper::removeListener(this);
}

// Two marker texts select the system's USB-device and HID classes; any other text is parsed as a
// class identifier.
GUID USBDeviceFactory::OSImpl::getInterfaceGuid(const USBDeviceFilter& filter)
{
    if (filter.interfaceGuid == USBDeviceFilter::kUsbGuidMagic)
        return GUID_DEVINTERFACE_USB_DEVICE;
    if (filter.interfaceGuid == USBDeviceFilter::kHidGuidMagic)
        return hidInterfaceGuid();
    // A text that is no identifier is not reported; the search then lists the class it gives.
    GUID guid{};
    const GP::String text = GP::String::fromAscii(filter.interfaceGuid);
    CLSIDFromString(text.c_str(), &guid);
    return guid;
}

// m_bMatchIds decides whether arrivals are tested by vendor and product id. For the USB and HID
// markers this happens only when the filter names an id. For a named class it happens only when
// that class is the one the maker's XMOS models share.
bool USBDeviceFactory::OSImpl::searchDevices(const USBDeviceFilter& filter, bool watch)
{
    m_interfaceGuid = getInterfaceGuid(filter);
    if (filter.interfaceGuid == USBDeviceFilter::kUsbGuidMagic ||
        filter.interfaceGuid == USBDeviceFilter::kHidGuidMagic)
        m_bMatchIds = filter.vendorId != 0 || filter.productId != 0;
    else
        m_bMatchIds = filter.interfaceGuid == getSharedClassModel().interfaceGuid;

    const HDEVINFO set = SetupDiGetClassDevsW(&m_interfaceGuid, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // A failed listing returns false before m_filter or the listener changes, though the class and
    // the id choice have already been replaced.
    if (set == INVALID_HANDLE_VALUE)
        return false;

    // Set before the loop, because every arrival the loop reports is tested against this filter
    // and passed on with it.
    m_filter = filter;
    if (watch && !m_bRegistered)
    {
        GP::DeviceNotificationHelper::addListener(this);
        m_bRegistered = true;
    }

    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &m_interfaceGuid, index, &data);
         ++index)
    {
        // The first call only asks for the size and is expected to fail with
        // ERROR_INSUFFICIENT_BUFFER; any other outcome skips the interface.
        DWORD needed = 0;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            continue;
        std::vector<std::uint8_t> block(needed, 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
        // cbSize must be the size of the fixed header, not the length of the block.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr))
            onDeviceArrival(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

// Forgetting the known paths makes a later search report every present interface again; once the
// listener is removed, no removals are reported.
void USBDeviceFactory::OSImpl::stopSearch()
{
    m_knownPaths.clear();
    if (m_bRegistered)
    {
        GP::DeviceNotificationHelper::removeListener(this);
        m_bRegistered = false;
    }
}

void USBDeviceFactory::OSImpl::onDeviceInterfaceChange(bool removed,
                                                       const DEV_BROADCAST_DEVICEINTERFACE_W* info)
{
    // Broadcasts for any other class are ignored.
    if (!info || info->dbcc_classguid != m_interfaceGuid)
        return;
    if (removed)
        onDeviceRemoval(info->dbcc_name);
    else
        onDeviceArrival(info->dbcc_name);
}

// Accepts by probing the ids when m_bMatchIds is set, and otherwise by whether the path opens for
// reading and writing. For example, vendor 0 with product 0x1100 accepts any vendor with product
// 0x1100 or 0x1101, and product 0 accepts any product.
bool USBDeviceFactory::OSImpl::acceptArrival(const char16_t* path, const GP::String& key)
{
    if (m_bMatchIds)
    {
        USBDeviceInfo info;
        if (!probeDevice(key, m_filter, info, false))
            return false;
        if (m_filter.vendorId != 0 && m_filter.vendorId != info.vendorId)
            return false;
        const bool productMatches = m_filter.productId == info.productId ||
                                    (m_filter.productId == 0x1100 && info.productId == 0x1101);
        return m_filter.productId == 0 || productMatches;
    }
    const HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

void USBDeviceFactory::OSImpl::onDeviceArrival(const char16_t* path)
{
    if (!path)
        return;
    const GP::String key = lowerCased(path);
    // A path reported present stays present when a later arrival is rejected: a broadcast that
    // is handled only once the interface has gone again must not swallow the removal that
    // follows it, or the owner would keep a device that is no longer there.
    const auto known = m_knownPaths.find(key);
    const bool wasPresent = known != m_knownPaths.end() && known->second;
    m_knownPaths[key] = false;
    if (!acceptArrival(path, key))
    {
        m_knownPaths[key] = wasPresent;
        return;
    }

    // Only an accepted path is marked present, and only then is the owner told.
    m_knownPaths[key] = true;
    if (m_owner.m_onArrival)
        m_owner.m_onArrival(key, m_filter);
}

// An unknown path is ignored. A known one is forgotten either way, but the owner hears of it only
// if it had been reported present.
void USBDeviceFactory::OSImpl::onDeviceRemoval(const char16_t* path)
{
    if (!path)
        return;
    const GP::String key = lowerCased(path);
    const auto it = m_knownPaths.find(key);
    if (it == m_knownPaths.end())
        return;
    if (it->second && m_owner.m_onRemoval)
        m_owner.m_onRemoval(key, m_filter);
    m_knownPaths.erase(key);
}
} // namespace QX::QHL2
