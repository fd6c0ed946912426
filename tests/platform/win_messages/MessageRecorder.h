// A window class whose procedure records every message it gets, for the window tests.
#pragma once

#include "win/DeviceNotification.h"
#include "win/Messages.h"
#include "win/Threads.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace qxwin::testing
{
// One handled message. The device fields stay zero or empty unless it was WM_DEVICECHANGE carrying
// a record of a type read below.
struct tRecorded
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD thread = 0;
    // For WM_DEVICECHANGE: the record's type and contents.
    DWORD deviceType = 0;
    GUID interfaceClass{};
    std::u16string name;
    DWORD unitMask = 0;
};

class MessageRecorder
{
public:
    // One recorder is shared by every test and thread. The static procedure reaches its state only
    // through this function.
    static MessageRecorder& instance()
    {
        static MessageRecorder recorder;
        return recorder;
    }

    static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        tRecorded r;
        r.hwnd = hwnd;
        r.message = message;
        r.wParam = wParam;
        r.lParam = lParam;
        r.thread = GetCurrentThreadId();
        // A zero lParam means the change carried no record, as with DBT_DEVNODES_CHANGED, so no
        // header is read.
        if (message == WM_DEVICECHANGE && lParam)
        {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            r.deviceType = header->dbch_devicetype;
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            {
                const auto* info = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
                r.interfaceClass = info->dbcc_classguid;
                // The name is copied up to its terminating null, so later checks do not depend on
                // the broadcast record still existing.
                r.name = static_cast<const char16_t*>(info->dbcc_name);
            }
            else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME)
            {
                r.unitMask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header)->dbcv_unitmask;
            }
        }
        // Refusal returns before recording, so a refused creation leaves no WM_NCCREATE record
        // behind.
        if (message == WM_NCCREATE && instance().m_bRefuseCreate)
            return FALSE;
        {
            // Locked because the procedure may run on any thread that owns a window while the test
            // thread calls of() or clear().
            std::lock_guard guard(instance().m_lock);
            instance().m_messages.push_back(r);
        }
        // The WM_USER reply wParam*2+1 (4 gives 9, 20 gives 41) lets send tests check which call
        // answered. Every other message goes to DefWindowProcW.
        return message == WM_USER ? LRESULT(wParam * 2 + 1)
                                  : DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // The messages of one kind (0 = all) that a window got, in order.
    std::vector<tRecorded> of(HWND hwnd, UINT message = 0)
    {
        // Returns copies made under the lock, so callers can read them while other threads keep
        // recording.
        std::lock_guard guard(m_lock);
        std::vector<tRecorded> result;
        for (const tRecorded& r : m_messages)
            if (r.hwnd == hwnd && (message == 0 || r.message == message))
                result.push_back(r);
        return result;
    }

    void clear()
    {
        std::lock_guard guard(m_lock);
        m_messages.clear();
    }

    // Public and read without the lock inside the procedure. Tests set it on the thread that
    // creates the windows.
    bool m_bRefuseCreate = false;

private:
    std::mutex m_lock;
    std::vector<tRecorded> m_messages;
};

// Registers the recording class for one test and takes it away again.
class RecordingWindowTest : public ::testing::Test
{
protected:
    // WindowTest registers case variants of this name to show that they collide with it.
    static constexpr const char16_t* kClass = u"RecordingWindowClass";

    void SetUp() override
    {
        // The singleton outlives each test, so its messages and flag are reset here.
        MessageRecorder::instance().clear();
        MessageRecorder::instance().m_bRefuseCreate = false;
        WNDCLASSW wc{};
        wc.lpfnWndProc = &MessageRecorder::procedure;
        wc.lpszClassName = kClass;
        // A zero atom stops SetUp, for example when an earlier test left the class registered.
        m_atom = RegisterClassW(&wc);
        ASSERT_NE(m_atom, 0);
    }

    void TearDown() override
    {
        // Live windows are destroyed first because a class that still has windows cannot be
        // unregistered (ERROR_CLASS_HAS_WINDOWS).
        for (HWND w : m_windows)
            if (IsWindow(w))
                DestroyWindow(w);
        EXPECT_TRUE(UnregisterClassW(kClass, nullptr));
    }

    // Creates a 1x1 window with style 0. Only windows that were actually created are tracked for
    // TearDown.
    HWND create(HWND parent = nullptr, const char16_t* name = u"")
    {
        HWND w = CreateWindowExW(0, kClass, name, 0, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
        if (w)
            m_windows.push_back(w);
        return w;
    }

    // Handles every message that is waiting for this thread.
    static void pump()
    {
        MSG msg;
        // PeekMessageW returns once the queue is empty, whereas GetMessageW would wait for more.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

    MessageRecorder& recorder() { return MessageRecorder::instance(); }

    // Kept so tests can create windows through MAKEINTATOM as well as by name.
    ATOM m_atom = 0;
    std::vector<HWND> m_windows;
};
} // namespace qxwin::testing
