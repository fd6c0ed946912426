/*
 * Creates the native window for a WindowImplWin32 and manages the resources tied to its handle.
 * create puts the object in g_pCreating before CreateWindowExW so the window procedure can bind
 * the new HWND to it at the first message, and it counts creation as done only when that binding
 * set m_hWnd. setHandle replaces the device context on each handle change and drops the drop
 * target when the handle goes. The default-procedure overrides let a main window stretch its
 * content window on WM_SIZE.
 */
#include "qx/uia/detail/WindowImplWin32.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/DeviceContext.h"
#include "qx/uia/Events.h"
#include "qx/uia/Monitors.h"
#include "qx/uia/WindowClasses.h"
#include "qx/uia/detail/DropTargetImplWin32.h"

#include "qx/gp/StringTable.h"

#include "win/Menus.h"
#include "win/WindowLongs.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

namespace QX::UIA::DETAIL
{
namespace
{
constexpr u32 kStyleLayered = 0x00001000;
constexpr u32 kStyleZoomItem = 0x00020000;
constexpr u32 kStyleToolbarItem = 0x00040000;
constexpr UINT kCommandShowToolbar = 30311;
constexpr UINT kCommandZoomWindow = 30301;

// The one window of the process that is being created: its window procedure binds the new
// window to it at the first message. The slot is not locked; windows live on one thread.
WindowImplWin32* g_pCreating = nullptr;

HINSTANCE moduleInstance()
{
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

std::u16string libraryText(const char* key)
{
    return QX::GP::StringTable::library().get(key);
}
} // namespace

WindowImplWin32* getImplInCreation()
{
    return g_pCreating;
}

void clearImplInCreation(WindowImplWin32* impl)
{
    // The slot is cleared only when it holds this object, so one window cannot clear another's
    // creation.
    if (g_pCreating == impl)
        g_pCreating = nullptr;
}

WindowImplWin32::WindowImplWin32(WindowBase* owner) : WindowImplBaseWin32(owner) {}

WindowImplWin32::~WindowImplWin32()
{
    // An object destroyed while still in the slot must not stay there for the window procedure to
    // find.
    clearImplInCreation(this);
    deleteBackgroundBrush();
    delete m_pDropTarget;
}

void WindowImplWin32::deleteBackgroundBrush()
{
    if (m_hBackground)
        DeleteObject(m_hBackground);
    m_hBackground = nullptr;
}

bool WindowImplWin32::create(const WindowBase::tCreateParams& params, int classKind, DWORD style,
                             DWORD exStyle)
{
    using tParams = WindowBase::tCreateParams;
    // Only one creation may run at a time; another is refused while the slot is taken.
    if (g_pCreating)
        return false;
    WindowBase* owner = m_pOwner;
    if (params.style & kStyleLayered)
    {
        exStyle |= WS_EX_LAYERED;
        owner->setLayered(true, true);
    }
    m_bAutoDelete = owner->getAutoDelete();
    if (params.fields & tParams::FIELD_BACKGROUND)
        m_hBackground = params.background ? CreateSolidBrush(params.background & 0x00FFFFFFu)
                                          : GetSysColorBrush(COLOR_WINDOW);
    HWND parentHandle = nullptr;
    if (params.fields & tParams::FIELD_PARENT)
    {
        owner->setParent(params.parent);
        parentHandle = params.parent ? params.parent->getHandle() : nullptr;
        // A parent handle that is no longer a window makes creation fail before any window is
        // made.
        if (parentHandle && !IsWindow(parentHandle))
            return false;
    }
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    if (params.fields & tParams::FIELD_SIZE)
    {
        width = params.right - params.left;
        height = params.bottom - params.top;
        if (params.fields & tParams::FIELD_CLIENT_SIZE)
        {
            // Only the difference of the adjusted edges is used, so the offset of 50 does not
            // affect the result: a client size of 400 by 300 becomes that size plus the frame and
            // caption.
            RECT frame{50, 50, 50 + width, 50 + height};
            AdjustWindowRectEx(&frame, style, FALSE, exStyle);
            width = frame.right - frame.left;
            height = frame.bottom - frame.top;
        }
    }
    if (params.fields & tParams::FIELD_POSITION)
    {
        x = params.left;
        y = params.top;
        if (params.fields & tParams::FIELD_CLIENT_POSITION)
        {
            // A one-pixel rectangle at the client position, once adjusted, gives the outer
            // top-left.
            RECT frame{x, y, x + 1, y + 1};
            AdjustWindowRectEx(&frame, style, FALSE, exStyle);
            x = frame.left;
            y = frame.top;
        }
        if (!(style & WS_CHILD))
        {
            // Top-level windows have their top-left clamped into the nearest work area. Example:
            // with a work area from 0 to 1920, x 2500 becomes 1920 and x -50 becomes 0.
            const QX::GP::Rect work = findNearestMonitor(Point(x, y)).workArea;
            x = std::max(work.left, std::min(x, work.right));
            y = std::max(work.top, std::min(y, work.bottom));
        }
    }
    if (params.fields & tParams::FIELD_TITLE)
        m_strTitle = params.getTitle();
    const std::u16string className = getWindowClassName(classKind);
    // The previous procedure is set before CreateWindowExW because messages arrive during that
    // call and defaultWindowProc forwards them there.
    m_pPreviousProc = &DefWindowProcW;
    g_pCreating = this;
    const HWND window =
        CreateWindowExW(exStyle, className.c_str(), m_strTitle.c_str(), style, x, y, width, height,
                        parentHandle, nullptr, moduleInstance(), nullptr);
    // Creation counts only once the window procedure bound the window to this object.
    if (!window || m_hWnd != window)
    {
        clearImplInCreation(this);
        return false;
    }
    if (params.style & (kStyleToolbarItem | kStyleZoomItem))
    {
        // The extra system-menu items follow a separator, and their labels come from the library
        // string table.
        HMENU systemMenu = GetSystemMenu(window, FALSE);
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        if (params.style & kStyleToolbarItem)
            AppendMenuW(systemMenu, MF_STRING, kCommandShowToolbar,
                        libraryText("Show &Toolbar").c_str());
        if (params.style & kStyleZoomItem)
            AppendMenuW(systemMenu, MF_STRING, kCommandZoomWindow,
                        libraryText("&Zoom Window").c_str());
    }
    if (params.style & WindowBase::STYLE_ACCEPTS_DROPS)
        m_pDropTarget = new DropTargetImplWin32(this);
    return true;
}

void WindowImplWin32::setHandle(HWND window)
{
    if (window != m_hWnd)
    {
        // Each new handle gets a fresh device context; a null handle leaves none.
        m_pDeviceContext.reset();
        if (window)
            m_pDeviceContext = std::make_unique<DeviceContext>();
        else
        {
            // The drop target goes with the handle it was registered for.
            delete m_pDropTarget;
            m_pDropTarget = nullptr;
        }
    }
    WindowImplBaseWin32::setHandle(window);
}

LRESULT WindowImplWin32::defaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // With no previous procedure the message goes to DefWindowProcW.
    return CallWindowProcW(m_pPreviousProc ? m_pPreviousProc : &DefWindowProcW, m_hWnd, message,
                           wParam, lParam);
}

LRESULT MainWindowImplWin32::defaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A resize other than minimising goes first to resizeContent with the new client width and
    // height; when it handles the message, default processing is skipped and 0 is returned.
    if (message == WM_SIZE && wParam != SIZE_MINIMIZED &&
        resizeContent(LOWORD(lParam), HIWORD(lParam)))
        return 0;
    return WindowImplWin32::defaultWindowProc(message, wParam, lParam);
}

bool StandaloneWindowImpl::resizeContent(int width, int height)
{
    // Without a visible content window nothing is done, and false lets default processing run.
    if (!m_hContent || !IsWindowVisible(m_hContent))
        return false;
    RECT client{};
    GetClientRect(m_hContent, &client);
    // The content window takes the new width and keeps its own height.
    SetWindowPos(m_hContent, nullptr, 0, 0, width, client.bottom,
                 SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    u32 state = 0;
    notifyOwner(EVENT_RESIZED, &state, false);
    return true;
}
} // namespace QX::UIA::DETAIL
