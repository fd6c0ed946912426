// The device-change hub: who receives which broadcast, on which thread, with what record.
#include "MessageRecorder.h"

#include "win/Errors.h"

#include <thread>

namespace qxwin::testing
{
namespace
{
// Two distinct interface classes; a window registered for one of them should see no broadcast made
// for the other.
const GUID kClassX = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kClassY = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};

// Builds a device-interface filter for one window. With a class, only that class is asked for.
// With null, the class GUID is left zeroed and DEVICE_NOTIFY_ALL_INTERFACE_CLASSES is added, so
// every interface class is asked for.
HDEVNOTIFY registerFor(HWND window, const GUID* interfaceClass)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    // The full structure size is given here; the registration test shows that a size of 8 is
    // refused with ERROR_INVALID_PARAMETER.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    if (interfaceClass)
        filter.dbcc_classguid = *interfaceClass;
    return RegisterDeviceNotificationW(
        window, &filter,
        DEVICE_NOTIFY_WINDOW_HANDLE | (interfaceClass ? 0 : DEVICE_NOTIFY_ALL_INTERFACE_CLASSES));
}

// Top-level windows registered for all classes, for class X and for class Y, one registered
// for nothing, and a message-only window registered for all classes.
class DeviceBroadcastTest : public RecordingWindowTest
{
protected:
    // A failing ASSERT in this method ends SetUp early, and gtest then skips the test body, so no
    // test runs with a missing window or registration.
    void SetUp() override
    {
        RecordingWindowTest::SetUp();
        m_all = create();
        m_classX = create();
        m_classY = create();
        m_none = create();
        // HWND_MESSAGE as the parent makes this window message-only. It is registered for every
        // class, yet the tests expect it to get only device-interface broadcasts, never the
        // general ones.
        m_messageOnly = create(HWND_MESSAGE);
        for (HWND w : {m_all, m_classX, m_classY, m_none, m_messageOnly})
            ASSERT_NE(w, nullptr);
        // m_none is left unregistered on purpose. Index 1 holds the class X registration, which
        // the unregister test removes by position.
        m_registrations = {registerFor(m_all, nullptr), registerFor(m_classX, &kClassX),
                           registerFor(m_classY, &kClassY), registerFor(m_messageOnly, nullptr)};
        for (HDEVNOTIFY r : m_registrations)
            ASSERT_NE(r, nullptr);
        // Drops the creation messages and anything sent while registering, so each test sees only
        // what its own broadcasts delivered.
        recorder().clear();
    }

    void TearDown() override
    {
        // Only the registrations still in the vector are released; a test that unregisters one
        // must also erase it so it is not released twice.
        for (HDEVNOTIFY r : m_registrations)
            UnregisterDeviceNotification(r);
        RecordingWindowTest::TearDown();
    }

    // Lists windows in the fixed member order, not in delivery order, so expected vectors must be
    // written in that order. A window counts once it recorded at least one matching message;
    // anything still queued and not yet dispatched does not count.
    std::vector<HWND> receiversOf(UINT message = WM_DEVICECHANGE)
    {
        std::vector<HWND> result;
        for (HWND w : {m_all, m_classX, m_classY, m_none, m_messageOnly})
            if (!recorder().of(w, message).empty())
                result.push_back(w);
        return result;
    }

    HWND m_all = nullptr;
    HWND m_classX = nullptr;
    HWND m_classY = nullptr;
    HWND m_none = nullptr;
    HWND m_messageOnly = nullptr;
    std::vector<HDEVNOTIFY> m_registrations;
};

TEST_F(DeviceBroadcastTest, InterfaceBroadcastsReachTheWindowsRegisteredForTheirClass)
{
    // Runs the arrival pass and then the removal pass, clearing between them so each pass checks
    // only its own broadcast.
    for (bool removed : {false, true})
    {
        SCOPED_TRACE(removed ? "removal" : "arrival");
        recorder().clear();
        // No pump comes before the checks, so delivery on the owning thread is expected to finish
        // before this call returns.
        qxwin::broadcastDeviceInterfaceChange(removed, kClassX, u"\\\\?\\usb#vid_1&pid_2#x");
        // m_classY registered for another class and m_none for nothing, so both are left out.
        EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_all, m_classX, m_messageOnly}));
        for (HWND w : receiversOf())
        {
            const tRecorded r = recorder().of(w, WM_DEVICECHANGE).at(0);
            // removed=true maps to DBT_DEVICEREMOVECOMPLETE; false maps to DBT_DEVICEARRIVAL.
            EXPECT_EQ(r.wParam, removed ? DBT_DEVICEREMOVECOMPLETE : DBT_DEVICEARRIVAL);
            EXPECT_EQ(r.deviceType, DBT_DEVTYP_DEVICEINTERFACE);
            EXPECT_TRUE(IsEqualGUID(r.interfaceClass, kClassX));
            EXPECT_EQ(r.name, u"\\\\?\\usb#vid_1&pid_2#x");
        }
    }
}

TEST_F(DeviceBroadcastTest, OtherBroadcastsReachEveryTopLevelWindow)
{
    qxwin::broadcastVolumeChange(false, 0x0000000C, 0);
    // Non-interface broadcasts ignore registrations. m_none receives them while the registered
    // message-only window does not.
    EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_all, m_classX, m_classY, m_none}))
        << "message-only windows get no broadcasts";
    // The mask passed to broadcastVolumeChange comes back unchanged as the record's dbcv_unitmask.
    EXPECT_EQ(recorder().of(m_none, WM_DEVICECHANGE).at(0).unitMask, 0x0000000Cu);

    recorder().clear();
    // A port record made of only the header, which is its full size, is accepted and delivered.
    DEV_BROADCAST_HDR port{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
    qxwin::broadcastDeviceChange(DBT_DEVICEREMOVECOMPLETE, &port);
    EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_all, m_classX, m_classY, m_none}));

    recorder().clear();
    // DBT_DEVNODES_CHANGED carries no record. lParam arrives as 0, so the recorder skips reading a
    // header.
    qxwin::broadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
    EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_all, m_classX, m_classY, m_none}));
    EXPECT_EQ(recorder().of(m_all, WM_DEVICECHANGE).at(0).lParam, 0);
}

TEST_F(DeviceBroadcastTest, RecordsTooShortForTheirTypeAreNotBroadcast)
{
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1;
    DEV_BROADCAST_DEVICEINTERFACE_W info{};
    info.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    info.dbcc_classguid = kClassX;
    // Sizes are in bytes. 12 is the three DWORDs of DEV_BROADCAST_HDR alone. 28 adds the 16-byte
    // class GUID but leaves no room for dbcc_name, so a record's size must also cover its type's
    // own fields.
    const struct
    {
        const char* name;
        DEV_BROADCAST_HDR* record;
        DWORD size;
        bool delivered;
    } cases[] = {
        {"volume, header only", reinterpret_cast<DEV_BROADCAST_HDR*>(&volume), 12, false},
        {"volume, whole", reinterpret_cast<DEV_BROADCAST_HDR*>(&volume), sizeof volume, true},
        {"interface without a name", reinterpret_cast<DEV_BROADCAST_HDR*>(&info), 28, false},
        {"interface, whole", reinterpret_cast<DEV_BROADCAST_HDR*>(&info), sizeof info, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        recorder().clear();
        // Both records are shared between cases; each case rewrites dbch_size just before
        // broadcasting.
        c.record->dbch_size = c.size;
        qxwin::broadcastDeviceChange(DBT_DEVICEARRIVAL, c.record);
        // A refused record reaches no window at all, not even the ones registered for it.
        EXPECT_EQ(receiversOf().empty(), !c.delivered);
    }
}

TEST_F(DeviceBroadcastTest, ABroadcastFromAnotherThreadWaitsForTheOwnersQueue)
{
    // The broadcasting thread is joined before any check, so its call returned without waiting for
    // this thread to handle the message.
    std::thread([] { qxwin::broadcastDeviceInterfaceChange(false, kClassY, u"path-y"); }).join();
    EXPECT_TRUE(receiversOf().empty()) << "delivered only when the owner handles its queue";
    // Delivery happens only here, on the thread that owns the windows.
    pump();
    EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_all, m_classY, m_messageOnly}));
    for (HWND w : receiversOf())
    {
        const tRecorded r = recorder().of(w, WM_DEVICECHANGE).at(0);
        EXPECT_EQ(r.thread, GetCurrentThreadId());
        EXPECT_EQ(r.name, u"path-y") << "the record outlives the broadcaster's own copy";
    }
}

TEST_F(DeviceBroadcastTest, AnUnregisteredOrDestroyedWindowGetsNothingMore)
{
    UnregisterDeviceNotification(m_registrations[1]); // class X
    m_registrations.erase(m_registrations.begin() + 1);
    // Destroying m_all removes it as a receiver. The base TearDown skips it because IsWindow then
    // fails.
    DestroyWindow(m_all);
    recorder().clear();
    qxwin::broadcastDeviceInterfaceChange(false, kClassX, u"x");
    // Once class X's own window and the all-classes window are gone, only the message-only window
    // remains.
    EXPECT_EQ(receiversOf(), (std::vector<HWND>{m_messageOnly}));
}

TEST_F(DeviceBroadcastTest, RegistrationNeedsAWindowAndADeviceInterfaceFilter)
{
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HWND gone = create();
    DestroyWindow(gone);
    // Cleared first so the error checked below can only come from this registration.
    SetLastError(0);
    EXPECT_EQ(RegisterDeviceNotificationW(gone, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

    // A filter too short to be a device-interface record is refused, even though the window is
    // valid.
    filter.dbcc_size = 8;
    EXPECT_EQ(RegisterDeviceNotificationW(m_none, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A filter of handle type is well formed but not supported; only device-interface filters are
    // taken.
    DEV_BROADCAST_HDR handleFilter{sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_HANDLE, 0};
    EXPECT_EQ(RegisterDeviceNotificationW(m_none, &handleFilter, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    // A value that was never returned by a registration is rejected with FALSE.
    EXPECT_FALSE(UnregisterDeviceNotification(reinterpret_cast<HDEVNOTIFY>(std::uintptr_t{3})));
}
} // namespace
} // namespace qxwin::testing
