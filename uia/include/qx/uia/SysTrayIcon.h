// The program's icon in the notification area: a double click sends the default command, a
// right click shows a menu built from a tree of items, and the chosen command goes to the owner
// as EVENT_COMMAND (to the application when the owner does not handle it). One per process;
// everything runs on the thread that created the icon.
#pragma once

#include "qx/gp/String.h"
#include "qx/uia/Types.h"

#include "win/BaseTypes.h"
#include "win/Window.h"

#include <vector>

namespace QX::UIA
{
class EventTarget;

class SysTrayIcon
{
public:
    // The message the icon's mouse input comes with (WM_APP + 2).
    static constexpr UINT kCallbackMessage = 0x8002;
    static constexpr UINT kIconId = 1;
    static constexpr std::size_t kMaxTipLength = 127;

    struct tMenuItem
    {
        QX::GP::String text;
        u32 id = 0;
        u32 flags = 0;
        bool separator = false;
        std::vector<tMenuItem> subItems;
    };

    static SysTrayIcon* getInstance();

    // Keeps the owner, makes the tray window and adds the icon; a notification area that does
    // not take it is not reported.
    void create(EventTarget* owner, const char16_t* iconName, const char16_t* tip);
    void modify(const char16_t* iconName, const char16_t* tip);
    // The icon, the tray window and its class go.
    void remove();
    // Whether the notification area takes the icon now: shows it, or was asked and has not
    // answered yet (its answer comes as EVENT_TRAY_CHANGED to the program's windows).
    bool isInTray() const;
    // position -1 appends; parentId 0 is the top level, and a parent no item has too.
    void insertItem(int position, const char16_t* text, u32 id, u32 flags, u32 parentId);
    void insertSeparator(int position, u32 parentId);
    // Removes every item and clears both commands.
    void clearItems();
    void setDefaultCommand(u32 id) { m_nDefaultCommand = id; }
    void setPrepareCommand(u32 id) { m_nPrepareCommand = id; }

    const std::vector<tMenuItem>& getItems() const { return m_arrItems; }
    u32 getDefaultCommand() const { return m_nDefaultCommand; }
    u32 getPrepareCommand() const { return m_nPrepareCommand; }
    HWND getWindow() const;

private:
    SysTrayIcon() = default;
    friend LRESULT CALLBACK sysTrayProcedure(HWND, UINT, WPARAM, LPARAM);

    void insertInto(int position, tMenuItem item, u32 parentId);
    void sendCommand(u32 id) const;
    void showMenu();

    std::vector<tMenuItem> m_arrItems;
    EventTarget* m_pOwner = nullptr;
    u32 m_nDefaultCommand = 0;
    u32 m_nPrepareCommand = 0;
};
} // namespace QX::UIA
