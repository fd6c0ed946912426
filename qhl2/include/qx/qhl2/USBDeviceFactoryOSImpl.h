// The Windows side of the device search, and the readers that fill a USBDeviceInfo from a
// device's descriptors, its HID attributes or its interface path.
#pragma once

#include "qx/gp/DeviceNotification.h"
#include "qx/qhl2/USBDeviceFactory.h"

#include "win/Guid.h"

#include <map>

namespace QX::QHL2
{
class USBDeviceFactory::OSImpl : public GP::DeviceNotificationListener
{
public:
    explicit OSImpl(USBDeviceFactory& owner);
    ~OSImpl();
    OSImpl(const OSImpl&) = delete;
    OSImpl& operator=(const OSImpl&) = delete;

    bool searchDevices(const USBDeviceFilter& filter, bool watch);
    // Forgets the known paths and leaves the listener list.
    void stopSearch();

    void onDeviceChange(bool removed) override {}
    void onDeviceInterfaceChange(bool removed,
                                 const DEV_BROADCAST_DEVICEINTERFACE_W* info) override;
    void onVolumeChange(bool removed, const char16_t* driveLetter) override {}

    void onDeviceArrival(const char16_t* path);
    void onDeviceRemoval(const char16_t* path);

    // The interface class a filter names (its text, or one of the markers).
    static GUID getInterfaceGuid(const USBDeviceFilter& filter);

    // Readers on a raw handle or path.
    static bool readDeviceDescriptor(HANDLE file, USBDeviceInfo& info, bool readStrings);
    static bool readStringDescriptor(HANDLE file, GP::u8 index, GP::String& text);
    static bool readHIDAttributes(HANDLE file, USBDeviceInfo& info, bool readStrings);
    static bool parseDevicePath(const GP::String& path, USBDeviceInfo& info);
    static bool probeDevice(const GP::String& path, const USBDeviceFilter& filter,
                            USBDeviceInfo& info, bool readStrings);

    // The lower-cased paths seen since the search began, with whether each is present.
    const std::map<GP::String, bool>& getKnownPaths() const { return m_knownPaths; }
    bool isRegistered() const { return m_bRegistered; }
    bool isMatchingIds() const { return m_bMatchIds; }

private:
    // The probe or the plain open of an arriving path (key: the path lower-cased).
    bool acceptArrival(const char16_t* path, const GP::String& key);

    USBDeviceFactory& m_owner;
    USBDeviceFilter m_filter;
    GUID m_interfaceGuid{};
    bool m_bMatchIds = false;
    bool m_bRegistered = false;
    std::map<GP::String, bool> m_knownPaths;
};
} // namespace QX::QHL2
