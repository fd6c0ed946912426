/*
 * Keeps this process's window classes and windows in one table behind a single mutex, and builds
 * on it class registration, window creation and destruction, window text and the default window
 * procedure. The lookup helpers each lock the table, copy out shared pointers or handles and
 * unlock, so callers walk snapshots that stay usable while windows are created or destroyed.
 * CreateWindowExW holds the lock only while it picks the class, numbers the handle and enters the
 * window. It sends WM_NCCREATE and WM_CREATE after releasing the lock, so a window procedure can
 * call back into these functions. IsWindow and GetWindowTextW pass handles of other processes'
 * windows to the rendezvous functions instead of the table.
 */
#include "MessageQueue.h"
#include "WindowObject.h"
#include "WindowRendezvous.h"
#include "input/KeyState.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Gdi.h"
#include "win/Icons.h"
#include "win/Keyboard.h"
#include "win/Menus.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Window.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
// windowCount counts the live windows created with this class; UnregisterClassW refuses while it
// is above zero, and forgetWindow lowers it.
struct tWindowClass
{
    ATOM atom = 0;
    std::u16string name; // as registered
    WNDPROC procedure = nullptr;
    UINT style = 0;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    int windowCount = 0;
};

// Window handles are even values from 0x10000 on, never reused.
constexpr std::uintptr_t kFirstWindowValue = 0x10000;
// Successive windows get 0x10000, 0x10002, 0x10004 and so on.
constexpr std::uintptr_t kWindowStep = 2;
// Atoms of registered classes, as on the platform.
constexpr ATOM kFirstClassAtom = 0xC000;

struct tWindowTable
{
    std::mutex lock;
    std::map<std::u16string, tWindowClass> classes; // by lower-cased name
    ATOM nextAtom = kFirstClassAtom;
    // Handle values only grow, so iterating this map yields windows in creation order; allWindows
    // and FindWindowExW rely on that order.
    std::map<std::uintptr_t, std::shared_ptr<WindowObject>> windows; // ordered = creation order
    std::uintptr_t nextWindow = kFirstWindowValue;
    // Holds only top-level windows: CreateWindowExW puts new ones at the front, raiseToTop moves
    // one to the front and forgetWindow removes it.
    std::vector<HWND> zOrder; // top-level windows, the topmost first
};

// The initializer of a function-local static runs once, even with concurrent first callers, so the
// table and its built-in class are set up exactly once.
tWindowTable& table()
{
    // The system's own class "Static" exists from the start.
    static tWindowTable* instance = []
    {
        auto* made = new tWindowTable;
        tWindowClass staticClass;
        // Static takes the first atom, 0xC000, so the first class registered by RegisterClassW
        // gets 0xC001.
        staticClass.atom = made->nextAtom++;
        staticClass.name = u"Static";
        staticClass.procedure = &DefWindowProcW;
        made->classes.emplace(u"static", staticClass);
        return made;
    }();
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

// Pointer values up to 0xFFFF are treated as class atoms rather than string pointers, following
// the platform's MAKEINTATOM convention.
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
        // Atoms are not keys of the map, so an atom lookup scans every class.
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

// Takes the window out of the table, its class count and the z-order; an unknown handle is
// ignored, so a second call for the same window does nothing.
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
    std::erase(t.zOrder, window);
}

// Where a window goes when its creator leaves the choice to the system.
constexpr int kDefaultX = 100;
constexpr int kDefaultY = 100;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
} // namespace

std::shared_ptr<WindowObject> findWindow(HWND window)
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == t.windows.end() ? nullptr : it->second;
}

// Climbs parent links while the window is a child, at most 64 levels; for a button inside a dialog
// it returns the dialog. It returns null for an unknown handle on the way or a chain deeper than
// 64.
HWND topLevelOf(HWND window)
{
    for (int depth = 0; depth < 64; ++depth)
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object || !object->isChild())
            return object ? window : nullptr;
        window = object->parent;
    }
    return nullptr;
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

std::vector<std::shared_ptr<WindowObject>> allWindows()
{
    std::vector<std::shared_ptr<WindowObject>> result;
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [value, window] : t.windows)
        result.push_back(window);
    return result;
}

// Only direct children are returned, in creation order; DestroyWindow recurses to reach deeper
// levels.
std::vector<std::shared_ptr<WindowObject>> childrenOf(HWND parent)
{
    std::vector<std::shared_ptr<WindowObject>> result;
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [value, window] : t.windows)
    {
        if (window->parent == parent && window->isChild())
            result.push_back(window);
    }
    return result;
}

std::vector<HWND> zOrder()
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    return t.zOrder;
}

// Returns false when the window is already topmost, so the caller can skip the work; otherwise it
// moves the window to the front, or inserts it there if it was absent.
bool raiseToTop(HWND window)
{
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    if (!t.zOrder.empty() && t.zOrder.front() == window)
        return false;
    std::erase(t.zOrder, window);
    t.zOrder.insert(t.zOrder.begin(), window);
    return true;
}

std::vector<std::shared_ptr<WindowObject>> windowsOfThread(DWORD thread)
{
    std::vector<std::shared_ptr<WindowObject>> result;
    windowsOfThread(thread, result);
    return result;
}

void windowsOfThread(DWORD thread, std::vector<std::shared_ptr<WindowObject>>& windows)
{
    // The vector is cleared first, so a caller can reuse the same buffer on every call.
    windows.clear();
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    for (const auto& [value, window] : t.windows)
    {
        if (window->ownerThread == thread)
            windows.push_back(window);
    }
}
} // namespace qxwin::detail

using namespace qxwin::detail;

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
    // A class needs a procedure and a non-empty string name; a name given as an atom is refused.
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        isAtom(windowClass->lpszClassName) || !*windowClass->lpszClassName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    tWindowTable& t = table();
    std::lock_guard guard(t.lock);
    const std::u16string key = lowerAscii(windowClass->lpszClassName);
    // Names clash regardless of ASCII case, so "Static" cannot be registered again as "STATIC".
    if (t.classes.count(key))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    tWindowClass cls;
    // Atoms only increase, so an atom freed by UnregisterClassW is not handed out again.
    cls.atom = t.nextAtom++;
    cls.name = windowClass->lpszClassName;
    cls.procedure = windowClass->lpfnWndProc;
    cls.style = windowClass->style;
    cls.background = windowClass->hbrBackground;
    cls.icon = windowClass->hIcon;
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
    // The class is erased through its registered name lower-cased, which is its map key; cls
    // dangles after this line.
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
    // The thread that owns a window needs a queue for the messages of other threads, and the
    // process answers other processes' questions about its windows.
    ensureMessageQueue();
    publishWindows();

    // WS_CHILD counts only when a real parent is given; without one, the window is top-level.
    const bool child = !messageOnly && parent && (style & WS_CHILD);
    // Only x and width are checked for CW_USEDEFAULT, and they decide y and height too. A
    // top-level window created with both set to CW_USEDEFAULT gets the rect {100, 100, 740, 580};
    // a child gets an empty rect at 0, 0.
    if (x == CW_USEDEFAULT)
    {
        x = child ? 0 : kDefaultX;
        y = child ? 0 : kDefaultY;
    }
    if (width == CW_USEDEFAULT)
    {
        width = child ? 0 : kDefaultWidth;
        height = child ? 0 : kDefaultHeight;
    }
    auto window = std::make_shared<WindowObject>();
    {
        tWindowTable& t = table();
        std::lock_guard guard(t.lock);
        // The class is checked before a handle number is taken, so a failed lookup uses up no
        // handle.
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
        // A parent given to a window that is not a child owns it; the window is top-level.
        window->parent = messageOnly || child ? parent : nullptr;
        window->owner = messageOnly || child ? nullptr : parent;
        window->instance = instance;
        window->className = cls->name;
        window->classStyle = cls->style;
        window->classBackground = cls->background;
        window->classIcon = cls->icon;
        window->name = windowName ? windowName : u"";
        window->style = style;
        window->exStyle = exStyle;
        // Negative sizes count as 0.
        window->rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        window->normalRect = window->rect;
        // For a child, the menu argument is its control id; a message-only window keeps neither an
        // id nor a menu.
        if (child)
            window->id = reinterpret_cast<LONG_PTR>(menu);
        else if (!messageOnly)
            window->menu = menu;
        ++cls->windowCount;
        t.windows.emplace(reinterpret_cast<std::uintptr_t>(window->hwnd), window);
        if (window->isTopLevel())
            t.zOrder.insert(t.zOrder.begin(), window->hwnd);
    }

    // The fields follow CREATESTRUCTW's declaration order, so height comes before width and y
    // before x. They carry the values after the defaults above were applied, and the struct lives
    // only for this call.
    CREATESTRUCTW create{
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    // The window is already in the table, so its procedure can use the handle during WM_NCCREATE.
    // A zero result destroys it again, with WM_DESTROY and WM_NCDESTROY sent, and creation fails.
    if (!window->procedure(window->hwnd, WM_NCCREATE, 0, createParam))
    {
        DestroyWindow(window->hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The client area is computed between WM_NCCREATE and WM_CREATE, so WM_CREATE already sees the
    // client rectangle.
    if (!messageOnly)
        recalculateClientArea(window);
    if (window->procedure(window->hwnd, WM_CREATE, 0, createParam) == -1)
    {
        DestroyWindow(window->hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // WM_CREATE may have destroyed the window itself, so it is checked again before it is shown.
    if ((style & WS_VISIBLE) && !messageOnly && IsWindow(window->hwnd))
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
    // Only the thread that created a window can destroy it.
    if (object->ownerThread != GetCurrentThreadId())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Owned windows go first, then the window itself; its children are destroyed between its
    // WM_DESTROY and its WM_NCDESTROY, as the platform does.
    for (const std::shared_ptr<WindowObject>& owned : windowsOfThread(object->ownerThread))
    {
        if (owned->owner == window)
            DestroyWindow(owned->hwnd);
    }
    // The table entry is removed last, so the handle stays valid for the window procedure through
    // WM_DESTROY and WM_NCDESTROY.
    forgetInputOf(window);
    object->procedure(window, WM_DESTROY, 0, 0);
    for (const std::shared_ptr<WindowObject>& child : childrenOf(window))
        DestroyWindow(child->hwnd);
    object->procedure(window, WM_NCDESTROY, 0, 0);
    forgetSystemMenu(window);
    killWindowTimers(window);
    showWindowSurface(object, false);
    forgetWindow(window);
    return TRUE;
}

// For another process's window, that process is asked; a process that is gone or silent makes the
// answer FALSE.
BOOL IsWindow(HWND window)
{
    if (isRemoteWindow(window))
        return remoteWindowExists(window) ? TRUE : FALSE;
    return findWindow(window) ? TRUE : FALSE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_SYSKEYUP:
        // Alt or F10 let go with no other key pressed meanwhile moves to the menu bar.
        if ((wParam == VK_MENU || wParam == VK_F10) && takeMenuKeyReleasedAlone())
            SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window, whichever of its windows has the keyboard.
        if (wParam == VK_F4)
        {
            if (HWND top = topLevelOf(window))
                PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCHAR:
        // Alt with a character opens the menu bar's item it underlines; Alt+Space the system
        // menu.
        SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    // Returning TRUE lets creation go on for procedures that pass WM_NCCREATE on to this function.
    case WM_NCCREATE:
        return TRUE;
    case WM_PAINT:
    {
        // A window that does not paint has its update taken all the same, so that WM_PAINT
        // does not come again and again.
        PAINTSTRUCT paint{};
        if (BeginPaint(window, &paint))
            EndPaint(window, &paint);
        return 0;
    }
    case WM_NCCALCSIZE:
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object || !lParam)
            return 0;
        // The first rectangle (of NCCALCSIZE_PARAMS too) becomes the client area.
        auto* rect = reinterpret_cast<RECT*>(lParam);
        const RECT insets = frameInsets(object->style, object->exStyle,
                                        object->menu != nullptr && !object->isChild());
        rect->left += insets.left;
        rect->top += insets.top;
        rect->right = std::max(rect->left, rect->right - insets.right);
        rect->bottom = std::max(rect->top, rect->bottom - insets.bottom);
        return 0;
    }
    case WM_ERASEBKGND:
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        // wParam is the device context; the result is 1, meaning erased, only when the class has a
        // background brush.
        if (!object || !object->classBackground)
            return 0;
        RECT clip{};
        GetClipBox(reinterpret_cast<HDC>(wParam), &clip);
        FillRect(reinterpret_cast<HDC>(wParam), &clip, object->classBackground);
        return 1;
    }
    case WM_WINDOWPOSCHANGED:
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!object || !position)
            return 0;
        const RECT client = object->clientRect();
        if (!(position->flags & SWP_NOMOVE))
        {
            // WM_MOVE reports the client area's origin, which is the window's left and top plus
            // the client insets.
            const LONG x = object->rect.left + object->clientInsets.left;
            const LONG y = object->rect.top + object->clientInsets.top;
            // Each coordinate is cut to 16 bits, so a negative x such as -5 travels as 0xFFFB and
            // can be read back signed.
            SendMessageW(window, WM_MOVE, 0,
                         static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))));
        }
        if (!(position->flags & SWP_NOSIZE))
        {
            WPARAM kind = SIZE_RESTORED;
            if (object->sizeState == eSizeState::maximized)
                kind = SIZE_MAXIMIZED;
            else if (object->sizeState == eSizeState::minimized)
                kind = SIZE_MINIMIZED;
            SendMessageW(window, WM_SIZE, kind,
                         static_cast<LPARAM>(MAKELONG(static_cast<WORD>(client.right),
                                                      static_cast<WORD>(client.bottom))));
        }
        return 0;
    }
    case WM_SETICON:
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object)
            return 0;
        // ICON_BIG selects the big icon; any other wParam selects the small one. The previous icon
        // is returned.
        HICON& slot = wParam == ICON_BIG ? object->bigIcon : object->smallIcon;
        const HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        // A window on the display shows its new icon.
        syncDisplayWindow(object);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object)
            return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? object->bigIcon : object->smallIcon);
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of wParam are masked off before the command is compared.
        switch (wParam & 0xFFF0u)
        {
        case SC_CLOSE:
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(window, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(window, SW_RESTORE);
            break;
        case SC_KEYMENU:
        {
            // The menu bar and the system menu are the top-level window's; a display with real
            // windows shows them.
            HWND top = topLevelOf(window);
            // A space means Alt+Space and so the system menu. Any other value, such as the 0 sent
            // when Alt is released, means the menu bar, which needs GetMenu to return a menu.
            const bool systemMenu = lParam == u' ';
            const std::shared_ptr<WindowObject> object = top ? findWindow(top) : nullptr;
            if (!object || (systemMenu ? !(object->style & WS_SYSMENU) : !GetMenu(top)))
                break;
            // With no active display, the key does nothing.
            if (qxui::DisplayBackend* display = qxui::activeDisplay())
                display->keyMenu(reinterpret_cast<qxui::WindowId>(top),
                                 static_cast<char16_t>(lParam));
            break;
        }
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

int GetWindowTextW(HWND window, LPWSTR text, int maxCount)
{
    if (isRemoteWindow(window))
    {
        // For a remote window, no more than maxCount - 1 characters are asked for, so the text and
        // its terminator fit the buffer; no error code is set here.
        if (!text || maxCount <= 0)
            return 0;
        const std::u16string name = remoteWindowText(window, std::size_t(maxCount - 1));
        std::copy(name.begin(), name.end(), text);
        text[name.size()] = 0;
        return static_cast<int>(name.size());
    }
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!text || maxCount <= 0)
        return 0;
    // The copy is cut to leave room for the terminator: for the name "Hello" and maxCount 4, the
    // buffer gets "Hel" and the result is 3.
    const int count = std::min<int>(maxCount - 1, static_cast<int>(object->name.size()));
    std::copy_n(object->name.data(), count, text);
    text[count] = 0;
    return count;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    // Only windows of this process are found, so the process id is always getpid(); a remote
    // handle fails with ERROR_INVALID_WINDOW_HANDLE and 0.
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
