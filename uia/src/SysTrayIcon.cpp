/*
 * Keeps one notification-area icon for the application, backed by a hidden message-only window
 * whose procedure turns icon clicks into commands. create registers the class, makes that window
 * and adds the icon; modify, isInTray and remove address the icon through the same window and icon
 * id. The tray menu is kept as a tree of tMenuItem records and built into a new popup menu each
 * time it is shown. Chosen and default commands go to the owner first, and to the Application when
 * the owner does not handle them.
 */
#include "qx/uia/SysTrayIcon.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Events.h"
#include "qx/uia/Menu.h"

#include "win/Icons.h"
#include "win/Messages.h"
#include "win/Mouse.h"
#include "win/NotifyIcon.h"
#include "win/WindowPosition.h"

#include <algorithm>

namespace QX::UIA
{
namespace
{
constexpr const char16_t* kClassName = u"SysTrayWndClass";
constexpr const char16_t* kWindowName = u"SysTrayWindow";
// The tray callback message carries the mouse message in lParam; these are the numbers compared
// there.
constexpr UINT kMouseDoubleClick = 0x0203; // WM_LBUTTONDBLCLK
constexpr UINT kRightButtonUp = 0x0205;    // WM_RBUTTONUP
constexpr UINT kNullMessage = 0x0000;      // WM_NULL

// Shared by every call on the singleton; it is nullptr before create and after remove.
HWND g_hTrayWindow = nullptr;
ATOM g_nTrayClass = 0;

HINSTANCE moduleInstance()
{
    AppModule* module = AppModule::getInstance();
    return module ? module->getInstanceHandle() : nullptr;
}

NOTIFYICONDATAW makeRecord(const char16_t* iconName, const char16_t* tip)
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof record;
    // hWnd and uID together name the icon for the shell, so every record built here points at the
    // same icon.
    record.hWnd = g_hTrayWindow;
    record.uID = SysTrayIcon::kIconId;
    record.uFlags = NIF_MESSAGE;
    record.uCallbackMessage = SysTrayIcon::kCallbackMessage;
    if (iconName)
    {
        record.uFlags |= NIF_ICON;
        // iconName is a resource of this module. A null name leaves out NIF_ICON, so a modify
        // without it keeps the current icon.
        record.hIcon = LoadIconW(moduleInstance(), iconName);
    }
    if (tip)
    {
        record.uFlags |= NIF_TIP;
        // The tip is cut to kMaxTipLength characters and then terminated, so kMaxTipLength has to
        // stay below the size of szTip.
        const std::size_t length =
            std::min(std::u16string_view(tip).size(), SysTrayIcon::kMaxTipLength);
        std::copy_n(tip, length, record.szTip);
        record.szTip[length] = 0;
    }
    return record;
}

// The item of that id, depth-first: an item's own id first, then its sub-items.
SysTrayIcon::tMenuItem* findItem(std::vector<SysTrayIcon::tMenuItem>& items, u32 id)
{
    // With duplicate ids, the first item found in this order wins.
    for (SysTrayIcon::tMenuItem& item : items)
    {
        if (item.id == id)
            return &item;
        if (SysTrayIcon::tMenuItem* inner = findItem(item.subItems, id))
            return inner;
    }
    return nullptr;
}

// Appends entries in list order at the end (-1). The default command is marked wherever it sits in
// the tree, but only on plain items, not on sub-menu headers.
void fillMenu(HMenu& menu, const std::vector<SysTrayIcon::tMenuItem>& items, u32 defaultCommand)
{
    for (const SysTrayIcon::tMenuItem& item : items)
    {
        if (item.separator)
            menu.insertSeparator(-1);
        else if (item.subItems.empty())
        {
            const u32 flags = item.flags | (item.id == defaultCommand ? MENU_ITEM_DEFAULT : 0u);
            menu.insertItem(-1, item.text, item.id, flags, 0);
        }
        else
        {
            // The sub-menu belongs to its parent menu from here on.
            HPopupMenu subMenu;
            subMenu.create();
            fillMenu(subMenu, item.subItems, defaultCommand);
            menu.insertSubMenu(-1, item.text, subMenu);
        }
    }
}
} // namespace

// Only the tray callback is handled. A left double-click sends the default command, a right-button
// release opens the menu, and other mouse actions are ignored. The icon is reached through the
// singleton, not through the window.
LRESULT CALLBACK sysTrayProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != SysTrayIcon::kCallbackMessage)
        return DefWindowProcW(window, message, wParam, lParam);
    SysTrayIcon* icon = SysTrayIcon::getInstance();
    if (static_cast<UINT>(lParam) == kMouseDoubleClick)
        icon->sendCommand(icon->m_nDefaultCommand);
    else if (static_cast<UINT>(lParam) == kRightButtonUp)
        icon->showMenu();
    return 1;
}

SysTrayIcon* SysTrayIcon::getInstance()
{
    // A function-local static, so there is one icon per process, created on first use.
    static SysTrayIcon instance;
    return &instance;
}

HWND SysTrayIcon::getWindow() const
{
    return g_hTrayWindow;
}

void SysTrayIcon::create(EventTarget* owner, const char16_t* iconName, const char16_t* tip)
{
    m_pOwner = owner;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &sysTrayProcedure;
    windowClass.hInstance = moduleInstance();
    windowClass.lpszClassName = kClassName;
    g_nTrayClass = RegisterClassW(&windowClass);
    // The window is created by class name, so the class has to be registered first.
    g_hTrayWindow = CreateWindowExW(0, kClassName, kWindowName, 0, 0, 0, 1, 1, HWND_MESSAGE,
                                    nullptr, moduleInstance(), nullptr);
    NOTIFYICONDATAW record = makeRecord(iconName, tip);
    Shell_NotifyIconW(NIM_ADD, &record);
}

void SysTrayIcon::modify(const char16_t* iconName, const char16_t* tip)
{
    NOTIFYICONDATAW record = makeRecord(iconName, tip);
    Shell_NotifyIconW(NIM_MODIFY, &record);
}

bool SysTrayIcon::isInTray() const
{
    if (!g_hTrayWindow)
        return false;
    // A change of nothing succeeds only for an icon the notification area holds: not once the
    // area has refused it or gone.
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof record;
    record.hWnd = g_hTrayWindow;
    record.uID = kIconId;
    return Shell_NotifyIconW(NIM_MODIFY, &record) != FALSE;
}

void SysTrayIcon::remove()
{
    NOTIFYICONDATAW record{};
    record.cbSize = sizeof record;
    record.hWnd = g_hTrayWindow;
    record.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &record);
    if (g_hTrayWindow)
        DestroyWindow(g_hTrayWindow);
    // Works even without a prior create: the window is destroyed only when it exists, and both
    // globals are reset so a later create starts over.
    UnregisterClassW(kClassName, moduleInstance());
    g_hTrayWindow = nullptr;
    g_nTrayClass = 0;
}

void SysTrayIcon::insertItem(int position, const char16_t* text, u32 id, u32 flags, u32 parentId)
{
    tMenuItem item;
    item.text = text ? QX::GP::String(text, -1) : QX::GP::String();
    item.id = id;
    item.flags = flags;
    insertInto(position, std::move(item), parentId);
}

void SysTrayIcon::insertSeparator(int position, u32 parentId)
{
    tMenuItem item;
    item.separator = true;
    insertInto(position, std::move(item), parentId);
}

void SysTrayIcon::insertInto(int position, tMenuItem item, u32 parentId)
{
    std::vector<tMenuItem>* target = &m_arrItems;
    // A parentId of 0 means the top level. An id that is not found also falls back to the top
    // level, so the item is not lost.
    if (parentId)
    {
        if (tMenuItem* parent = findItem(m_arrItems, parentId))
            target = &parent->subItems;
    }
    // A position past the end, or below -1, appends rather than inserting out of range.
    if (position < 0 || std::size_t(position) >= target->size())
        target->push_back(std::move(item));
    else
        target->insert(target->begin() + position, std::move(item));
}

void SysTrayIcon::clearItems()
{
    m_arrItems.clear();
    // The default and prepare commands refer to items, so they are reset together with them.
    m_nDefaultCommand = 0;
    m_nPrepareCommand = 0;
}

void SysTrayIcon::sendCommand(u32 id) const
{
    // Id 0 sends nothing, so an unset default or prepare command is a no-op.
    if (id == 0)
        return;
    // The owner sees the command first; the Application gets it only when there is no owner or the
    // owner does not handle it.
    if (m_pOwner && m_pOwner->dispatchEvent(EVENT_COMMAND, &id))
        return;
    if (Application* application = Application::getInstance())
        application->dispatchEvent(EVENT_COMMAND, &id);
}

void SysTrayIcon::showMenu()
{
    // The prepare command goes out before the menu is built, so its handler can still change the
    // items.
    if (m_nPrepareCommand)
        sendCommand(m_nPrepareCommand);
    if (m_arrItems.empty())
        return;
    PopupMenu menu;
    menu.create();
    fillMenu(menu, m_arrItems, m_nDefaultCommand);
    POINT cursor{};
    if (!GetCursorPos(&cursor))
        return;
    // The tray window has to be in the foreground for the menu to close on a click elsewhere. The
    // WM_NULL posted after TrackPopupMenu follows the usual Win32 pattern for notification-area
    // menus.
    SetForegroundWindow(g_hTrayWindow);
    // TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of posting WM_COMMAND, and 0
    // when the menu is dismissed.
    const u32 chosen =
        static_cast<u32>(TrackPopupMenu(menu.getHandle(), TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x,
                                        cursor.y, 0, g_hTrayWindow, nullptr));
    PostMessageW(g_hTrayWindow, kNullMessage, 0, 0);
    if (chosen)
    {
        sendCommand(chosen);
        if (chosen == CMD_EXIT)
            PostMessageW(g_hTrayWindow, kNullMessage, 0, 0);
    }
}
} // namespace QX::UIA
