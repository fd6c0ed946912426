/*
 * Runs a hidden window that receives the system's device-change messages and forwards arrivals and
 * completed removals to registered listeners. createWindow creates the list lock, registers a
 * window class named after the state's address, creates the window and registers it for every
 * device interface class; a failed step undoes the earlier ones. The window procedure sorts each
 * message by broadcast type into a volume, device-interface or plain device dispatch, and each
 * dispatch walks the listener list under the lock. A listener may remove listeners from inside its
 * callback, so removeListener corrects the position of every dispatch in progress. destroyWindow
 * tears the window down and forgets all listeners.
 */
#include "qx/gp/DeviceNotification.h"

#include "qx/gp/CriticalSection.h"
#include "qx/gp/String.h"

#include "win/Messages.h"
#include "win/Window.h"

#include <cstdint>
#include <vector>

namespace QX::GP
{
// When false, addListener and removeListener return at once, so the listener list is never
// touched.
bool deviceNotificationSwitch = true;

namespace
{
// The notification state of this copy of the library.
struct tNotificationState
{
    // Set only after every window part exists; while it is set, createWindow returns at once.
    bool m_bCreated = false;
    // Non-zero only while the class is registered; removeWindowParts unregisters only when it is
    // set.
    ATOM m_nClassAtom = 0;
    HWND m_hWnd = nullptr;
    HDEVNOTIFY m_hNotification = nullptr;
    // Kept in the state because the class is registered and later unregistered by this text.
    String m_strClassName;
    // Pointers that are not owned; duplicates are allowed, and removeListener erases only the
    // first match.
    std::vector<DeviceNotificationListener*> m_listeners;
    // Guards the listener list and the dispatch frames; addListener and removeListener do nothing
    // until it is created.
    CriticalSection m_listLock;
};

tNotificationState g_state;

// One dispatch in progress on the window's thread. Removals during a dispatch correct its
// position, so the listener after a removed one is neither skipped nor called twice. Dispatches
// can nest (a listener that broadcasts itself); all of them are corrected. Only touched with the
// list lock held.
struct tDispatch
{
    // Index of the listener being called; when m_bCurrentRemoved is set it already holds the next
    // listener.
    std::size_t m_nIndex = 0;
    bool m_bCurrentRemoved = false;
    tDispatch* m_pOuter = nullptr;
};

// Innermost dispatch in progress, head of the chain through m_pOuter.
tDispatch* g_pDispatch = nullptr;

// Links a frame in as the innermost dispatch for the lifetime of the scope and relinks the outer
// one on any exit from the scope.
class DispatchScope
{
public:
    explicit DispatchScope(tDispatch& frame) : m_frame(frame)
    {
        m_frame.m_pOuter = g_pDispatch;
        g_pDispatch = &m_frame;
    }
    ~DispatchScope() { g_pDispatch = m_frame.m_pOuter; }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    tDispatch& m_frame;
};

// Calls call(listener) for every listener, in list order.
template <class Call> void dispatchToEach(Call call)
{
    ScopedLock guard(&g_state.m_listLock);
    // Declared after the guard, so the scope unlinks the frame before the lock is released.
    tDispatch frame;
    DispatchScope scope(frame);
    while (frame.m_nIndex < g_state.m_listeners.size())
    {
        // Reset before each call; removeListener sets it when the listener at m_nIndex is erased,
        // which moves the next listener down to this index.
        frame.m_bCurrentRemoved = false;
        call(g_state.m_listeners[frame.m_nIndex]);
        // Example with A, B, C: if B removes itself, the index stays 1 and now finds C; if B
        // removes A, the index drops to 0 (still B) and then rises to 1, which is C.
        if (!frame.m_bCurrentRemoved)
            ++frame.m_nIndex;
    }
}

// Each listener gets onDeviceChange and then, if still listed, onDeviceInterfaceChange, before the
// next listener is called.
void dispatchDeviceInterface(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* info)
{
    ScopedLock guard(&g_state.m_listLock);
    tDispatch frame;
    DispatchScope scope(frame);
    while (frame.m_nIndex < g_state.m_listeners.size())
    {
        frame.m_bCurrentRemoved = false;
        DeviceNotificationListener* listener = g_state.m_listeners[frame.m_nIndex];
        listener->onDeviceChange(removed);
        if (frame.m_bCurrentRemoved)
            continue; // it was removed: no interface call, and the next one is at this index
        listener->onDeviceInterfaceChange(removed, info);
        // The interface call may remove the listener as well, which again keeps the index in
        // place.
        if (!frame.m_bCurrentRemoved)
            ++frame.m_nIndex;
    }
}

// Sends one full pass of onVolumeChange per set bit, the letter being 'A' plus the bit number; a
// mask of 0x5 gives a pass for "A" and then one for "C".
void dispatchVolume(bool removed, DWORD unitMask)
{
    for (int bit = 0; bit < 32; ++bit)
    {
        if (!(unitMask & (DWORD{1} << bit)))
            continue;
        // A one-letter, zero-terminated text that lives only for this pass.
        const char16_t letter[2] = {static_cast<char16_t>(u'A' + bit), 0};
        dispatchToEach([&](DeviceNotificationListener* l) { l->onVolumeChange(removed, letter); });
    }
}

// Only arrivals and completed removals are forwarded; every message, forwarded or not, then goes
// to DefWindowProcW.
LRESULT CALLBACK notificationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE))
    {
        const bool removed = wParam == DBT_DEVICEREMOVECOMPLETE;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        // A missing header is treated as the OEM type, which takes the plain onDeviceChange path.
        const DWORD type = header ? header->dbch_devicetype : DBT_DEVTYP_OEM;
        if (type == DBT_DEVTYP_VOLUME)
            dispatchVolume(removed,
                           reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask);
        else if (type == DBT_DEVTYP_DEVICEINTERFACE)
            dispatchDeviceInterface(
                removed, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header));
        else
            dispatchToEach([&](DeviceNotificationListener* l) { l->onDeviceChange(removed); });
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// "QXDeviceNotificationWndClass" and the state's address in 16 upper-case hexadecimal digits,
// so each copy of the library in a process has a class of its own.
String className()
{
    String name(u"QXDeviceNotificationWndClass");
    const auto address = reinterpret_cast<std::uintptr_t>(&g_state);
    // Starts at the top nibble: 60 for a 64-bit address, which gives 16 digits.
    for (int shift = int(sizeof(address)) * 8 - 4; shift >= 0; shift -= 4)
        name.push_back(u"0123456789ABCDEF"[(address >> shift) & 0xF]);
    return name;
}

// "QX-XXXX-DeviceNotificationWindow" with the code's characters, most significant byte first;
// bytes below 32 show as "?".
String windowName(u32 applicationCode)
{
    String name(u"QX-");
    // Bytes are taken from the high bits down; for example 0x41420143 gives "AB?C".
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const u8 byte = static_cast<u8>(applicationCode >> shift);
        name.push_back(byte < 32 ? u'?' : static_cast<char16_t>(byte));
    }
    name += u"-DeviceNotificationWindow";
    return name;
}

// Releases the parts in reverse order of creation and zeroes each one, so parts already gone are
// skipped on a repeated call or after a partial createWindow.
void removeWindowParts()
{
    if (g_state.m_hNotification)
        UnregisterDeviceNotification(g_state.m_hNotification);
    if (g_state.m_hWnd)
        DestroyWindow(g_state.m_hWnd);
    if (g_state.m_nClassAtom)
        UnregisterClassW(g_state.m_strClassName.c_str(), nullptr);
    g_state.m_hNotification = nullptr;
    g_state.m_hWnd = nullptr;
    g_state.m_nClassAtom = 0;
}
} // namespace

void DeviceNotificationHelper::addListener(DeviceNotificationListener* listener)
{
    // Before createWindow succeeds, or after destroyWindow, the lock does not exist and the call
    // is silently ignored.
    if (!deviceNotificationSwitch || !g_state.m_listLock.isCreated())
        return;
    ScopedLock guard(&g_state.m_listLock);
    // There is no duplicate check: a pointer added twice is called twice per event.
    g_state.m_listeners.push_back(listener);
}

void DeviceNotificationHelper::removeListener(DeviceNotificationListener* listener)
{
    if (!deviceNotificationSwitch || !g_state.m_listLock.isCreated())
        return;
    ScopedLock guard(&g_state.m_listLock);
    auto& listeners = g_state.m_listeners;
    for (std::size_t position = 0; position < listeners.size(); ++position)
    {
        if (listeners[position] != listener)
            continue;
        listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(position));
        // Each nested dispatch is corrected: a removal before its index shifts the index back by
        // one, and a removal at its index marks the current listener as removed; later positions
        // need nothing.
        for (tDispatch* d = g_pDispatch; d; d = d->m_pOuter)
        {
            if (position < d->m_nIndex)
                --d->m_nIndex;
            else if (position == d->m_nIndex)
                d->m_bCurrentRemoved = true;
        }
        // Only the first match is erased.
        return;
    }
}

bool DeviceNotificationHelper::createWindow(u32 applicationCode)
{
    // Later calls succeed without touching the state, even with another application code.
    if (g_state.m_bCreated)
        return true;
    // The lock comes first, and every later failure destroys it again.
    if (!g_state.m_listLock.create())
        return false;

    g_state.m_strClassName = className();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &notificationWindowProc;
    windowClass.lpszClassName = g_state.m_strClassName.c_str();
    g_state.m_nClassAtom = RegisterClassW(&windowClass);

    if (g_state.m_nClassAtom)
    {
        const String name = windowName(applicationCode);
        // A 1x1 window with no style and no parent; it only needs to receive messages.
        g_state.m_hWnd = CreateWindowExW(0, g_state.m_strClassName.c_str(), name.c_str(), 0, 0, 0,
                                         1, 1, nullptr, nullptr, nullptr, nullptr);
    }
    if (g_state.m_hWnd)
    {
        // With DEVICE_NOTIFY_ALL_INTERFACE_CLASSES the filter's class GUID is not used, so it
        // stays zero.
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        g_state.m_hNotification = RegisterDeviceNotificationW(g_state.m_hWnd, &filter,
                                                              DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    }
    // A failure at any earlier step leaves this null, so one check covers all three steps.
    if (!g_state.m_hNotification)
    {
        removeWindowParts();
        g_state.m_listLock.destroy();
        return false;
    }
    g_state.m_bCreated = true;
    return true;
}

void DeviceNotificationHelper::destroyWindow()
{
    // Also works when creation never happened or only partly succeeded, because each part is
    // released only if it exists.
    removeWindowParts();
    if (g_state.m_listLock.isCreated())
    {
        {
            ScopedLock guard(&g_state.m_listLock);
            // Listeners are forgotten, not notified; a later createWindow starts with an empty
            // list.
            g_state.m_listeners.clear();
        }
        g_state.m_listLock.destroy();
    }
    g_state.m_bCreated = false;
}

bool DeviceNotificationHelper::isCreated()
{
    return g_state.m_bCreated;
}

HWND DeviceNotificationHelper::getWindow()
{
    return g_state.m_hWnd;
}
} // namespace QX::GP
