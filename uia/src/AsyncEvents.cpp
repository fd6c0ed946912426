#include "qx/uia/AsyncEvents.h"

#include "qx/gp/CriticalSection.h"

#include "win/Messages.h"
#include "win/Threads.h"
#include "win/Window.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace QX::UIA
{
namespace
{
constexpr UINT kCommandMessage = 0x0111; // WM_COMMAND

struct tAsyncRegistry
{
    QX::GP::CriticalSection lock;
    int issuedIds = 0;
    std::map<int, EventTarget*> targets;
    std::atomic<HWND> window{nullptr};
    std::u16string className;
    DWORD thread = 0;
    // The lock's life: the callers that found it and use it, and a shutdown that waits for the
    // last of them to leave it before the lock is destroyed.
    std::mutex lifeGate;
    int lockUsers = 0;
    bool lockRetiring = false;
};

// Never destroyed: its lock must not outlive the foundation's lock pool at the process's end.
tAsyncRegistry& g_registry = *new tAsyncRegistry;

// Destroys the lock now, or, while callers still use it, when the last of them leaves it.
void retireLock()
{
    std::lock_guard gate(g_registry.lifeGate);
    if (g_registry.lockUsers == 0)
        g_registry.lock.destroy();
    else
        g_registry.lockRetiring = true;
}

// Runs f under the registry lock when the lock exists (targets may register before the layer
// starts, on the thread that starts it). A caller that found the lock keeps it alive until it
// has left it, whenever the layer shuts down meanwhile.
template <typename F> auto underLock(F f)
{
    bool found = false;
    {
        std::lock_guard gate(g_registry.lifeGate);
        found = g_registry.lock.isCreated();
        if (found)
            ++g_registry.lockUsers;
    }
    if (!found)
        return f();
    struct tUse
    {
        tUse() { g_registry.lock.lock(); }
        ~tUse()
        {
            g_registry.lock.unlock();
            std::lock_guard gate(g_registry.lifeGate);
            if (--g_registry.lockUsers == 0 && g_registry.lockRetiring)
            {
                g_registry.lockRetiring = false;
                g_registry.lock.destroy();
            }
        }
    } use;
    return f();
}

LRESULT CALLBACK asyncWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCommandMessage)
    {
        deliverAsyncEvent(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// "QXAsyncEventTargetWndClass" and the registry's address, unique per loaded image.
std::u16string makeClassName()
{
    char address[32];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&g_registry)));
    std::u16string name = u"QXAsyncEventTargetWndClass";
    for (const char* p = address; *p; ++p)
        name.push_back(static_cast<char16_t>(*p));
    return name;
}
} // namespace

bool initAsyncEvents()
{
    // A running registry is left alone: a second start-up must not replace the lock or the
    // window that the running layer delivers through.
    if (g_registry.window.load())
        return false;
    {
        // A lock still held by callers of the last run is kept for this one.
        std::lock_guard gate(g_registry.lifeGate);
        g_registry.lockRetiring = false;
        if (!g_registry.lock.create())
            return false;
    }
    g_registry.className = makeClassName();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &asyncWindowProcedure;
    windowClass.lpszClassName = g_registry.className.c_str();
    if (!RegisterClassW(&windowClass))
    {
        retireLock();
        return false;
    }
    const HWND window = CreateWindowExW(0, g_registry.className.c_str(), u"AsyncEventTargetWindow",
                                        0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window)
    {
        UnregisterClassW(g_registry.className.c_str(), nullptr);
        retireLock();
        return false;
    }
    g_registry.thread = GetCurrentThreadId();
    g_registry.window.store(window);
    return true;
}

void exitAsyncEvents()
{
    const HWND window = g_registry.window.exchange(nullptr);
    if (!window)
        return;
    DestroyWindow(window);
    UnregisterClassW(g_registry.className.c_str(), nullptr);
    g_registry.thread = 0;
    // Another thread may have found the lock and not yet entered it, or a handler may be
    // running under it: it goes when they have left it.
    retireLock();
}

bool asyncEventsStarted()
{
    return g_registry.window.load() != nullptr;
}

int registerAsyncTarget(EventTarget* target)
{
    return underLock(
        [target]
        {
            const int id = ++g_registry.issuedIds;
            g_registry.targets[id] = target;
            return id;
        });
}

void unregisterAsyncTarget(int id)
{
    underLock(
        [id]
        {
            g_registry.targets.erase(id);
            return 0;
        });
}

void postAsyncEvent(int targetId, int eventId)
{
    const HWND window = g_registry.window.load();
    if (!window)
        return;
    PostMessageW(window, kCommandMessage, static_cast<WPARAM>(static_cast<unsigned>(eventId)),
                 static_cast<LPARAM>(targetId));
}

bool deliverAsyncEvent(int eventId, int targetId)
{
    return underLock(
        [&]
        {
            const auto it = g_registry.targets.find(targetId);
            if (it == g_registry.targets.end())
                return false;
            return it->second->dispatchEvent(eventId, nullptr);
        });
}
} // namespace QX::UIA
