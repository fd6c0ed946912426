#include "MessageQueue.h"
#include "WindowObject.h"

#include "win/Errors.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
struct tWindowClass
{
    ATOM atom = 0;
    std::u16string name; // as registered
    WNDPROC procedure = nullptr;
    int windowCount = 0;
};

// Window handles are even values from 0x10000 on, never reused.
constexpr std::uintptr_t kFirstWindowValue = 0x10000;
constexpr std::uintptr_t kWindowStep = 2;
// Atoms of registered classes, as on the platform.
constexpr ATOM kFirstClassAtom = 0xC000;

struct tWindowTable
{
    std::mutex lock;
    std::map<std::u16string, tWindowClass> classes; // by lower-cased name
    ATOM nextAtom = kFirstClassAtom;
    std::map<std::uintptr_t, std::shared_ptr<WindowObject>> windows; // ordered = creation order
    std::uintptr_t nextWindow = kFirstWindowValue;
};

tWindowTable& table()
{
    static tWindowTable* instance = new tWindowTable;
    return *instance;
}

std::u16string lowerAscii(std::u16string_view text)
{
    std::u16string result(text);
    for (char16_t& c : result)
    {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return result;
}

bool isAtom(LPCWSTR className)
{
    return reinterpret_cast<ULONG_PTR>(className) <= 0xFFFF;
}

// The class named by a name or an atom; null when there is none. The table lock is held.
tWindowClass* lookupClass(tWindowTable& t, LPCWSTR className)
{
    if (!className)
        return nullptr;
    if (isAtom(className))
    {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
        for (auto& [key, cls] : t.classes)
        {
            if (cls.atom == atom)
                return &cls;
        }
        return nullptr;
    }
    const auto it = t.classes.find(lowerAscii(className));
    return it == t.classes.end() ? nullptr : &it->second;
}

void forgetWindow(HWND window)
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(window));
    if (it == t.windows.end())
        return;
    if (tWindowClass* cls = lookupClass(t, it->second->className.c_str()))
        --cls->windowCount;
    t.windows.erase(it);
}
} // namespace

std::shared_ptr<WindowObject> findWindow(HWND window)
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == t.windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WindowObject>> topLevelWindows()
{
    std::vector<std::shared_ptr<WindowObject>> result;
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [value, window] : t.windows)
    {
        if (window->isTopLevel())
            result.push_back(window);
    }
    return result;
}

std::vector<std::shared_ptr<WindowObject>> windowsOfThread(DWORD thread)
{
    std::vector<std::shared_ptr<WindowObject>> result;
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [value, window] : t.windows)
    {
        if (window->ownerThread == thread)
            result.push_back(window);
    }
    return result;
}
} // namespace qxwin::detail

using namespace qxwin::detail;

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        isAtom(windowClass->lpszClassName) || !*windowClass->lpszClassName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    const std::u16string key = lowerAscii(windowClass->lpszClassName);
    if (t.classes.count(key))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    tWindowClass cls;
    cls.atom = t.nextAtom++;
    cls.name = windowClass->lpszClassName;
    cls.procedure = windowClass->lpfnWndProc;
    t.classes.emplace(key, cls);
    return cls.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance)
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    tWindowClass* cls = lookupClass(t, className);
    if (!cls)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windowCount > 0)
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    t.classes.erase(lowerAscii(cls->name));
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter)
{
    const bool messageOnly = parent == HWND_MESSAGE;
    if (parent && !messageOnly && !IsWindow(parent))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The thread that owns a window needs a queue for the messages of other threads.
    ensureMessageQueue();

    auto window = std::make_shared<WindowObject>();
    {
        tWindowTable& t = table();
        std::lock_guard guard(t.lock);
        tWindowClass* cls = lookupClass(t, className);
        if (!cls)
        {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        window->hwnd = reinterpret_cast<HWND>(t.nextWindow);
        t.nextWindow += kWindowStep;
        window->procedure = cls->procedure;
        window->ownerThread = GetCurrentThreadId();
        window->parent = parent;
        window->className = cls->name;
        window->name = windowName ? windowName : u"";
        window->style = style;
        window->exStyle = exStyle;
        window->rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        ++cls->windowCount;
        t.windows.emplace(reinterpret_cast<std::uintptr_t>(window->hwnd), window);
    }

    CREATESTRUCTW create{
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    if (!window->procedure(window->hwnd, WM_NCCREATE, 0, createParam) ||
        window->procedure(window->hwnd, WM_CREATE, 0, createParam) == -1)
    {
        DestroyWindow(window->hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((style & WS_VISIBLE) && !messageOnly)
        showWindowSurface(window, true);
    return window->hwnd;
}

BOOL DestroyWindow(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (object->ownerThread != GetCurrentThreadId())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    object->procedure(window, WM_DESTROY, 0, 0);
    object->procedure(window, WM_NCDESTROY, 0, 0);
    killWindowTimers(window);
    showWindowSurface(object, false);
    forgetWindow(window);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    return findWindow(window) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        // A window that does not paint has its update taken all the same, so that WM_PAINT
        // does not come again and again.
        PAINTSTRUCT paint{};
        if (BeginPaint(window, &paint))
            EndPaint(window, &paint);
        return 0;
    }
    return message == WM_NCCREATE ? TRUE : 0;
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!text || maxCount <= 0)
        return 0;
    const int count = std::min<int>(maxCount - 1, static_cast<int>(object->name.size()));
    std::copy_n(object->name.data(), count, text);
    text[count] = 0;
    return count;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return object->ownerThread;
}
