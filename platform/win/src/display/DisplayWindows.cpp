// What the display learns of the stand-in's windows: the place, client area, caption, menu bar
// and state of every visible window, so that a display with real windows can show them.
#include "IconImages.h"
#include "window/WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Menus.h"
#include "win/WindowStyles.h"

namespace qxwin::detail
{
namespace
{
qxui::tRect toRect(const RECT& r)
{
    return qxui::tRect{r.left, r.top, r.right, r.bottom};
}

std::vector<std::u16string> menuBarTexts(HMENU menu)
{
    std::vector<std::u16string> texts;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
    {
        char16_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING | MIIM_FTYPE;
        info.dwTypeData = text;
        info.cch = 256;
        if (GetMenuItemInfoW(menu, UINT(i), TRUE, &info) && !(info.fType & MFT_SEPARATOR))
            texts.emplace_back(text);
    }
    return texts;
}
} // namespace

void syncDisplayWindow(const std::shared_ptr<WindowObject>& window)
{
    qxui::DisplayBackend* display = qxui::activeDisplay();
    if (!display || !window || window->isMessageOnly())
        return;
    {
        std::lock_guard guard(window->paintLock);
        if (!window->visible)
            return;
    }
    qxui::tWindowFrame frame;
    const bool child = window->isChild();
    frame.parent = child ? reinterpret_cast<qxui::WindowId>(window->parent) : 0;
    frame.owner = reinterpret_cast<qxui::WindowId>(window->owner);
    frame.rect = toRect(window->rect);
    frame.normal =
        window->sizeState == eSizeState::normal ? frame.rect : toRect(window->normalRect);
    const LONG width = window->rect.right - window->rect.left;
    const LONG height = window->rect.bottom - window->rect.top;
    const RECT& insets = window->clientInsets;
    frame.client = qxui::tRect{insets.left, insets.top, std::max(insets.left, width - insets.right),
                               std::max(insets.top, height - insets.bottom)};
    const DWORD style = window->style;
    frame.caption = !child && (style & WS_CAPTION) == WS_CAPTION;
    frame.systemMenu = frame.caption && (style & WS_SYSMENU);
    frame.minimizeBox = frame.systemMenu && (style & WS_MINIMIZEBOX);
    frame.maximizeBox = frame.systemMenu && (style & WS_MAXIMIZEBOX);
    frame.sizable = !child && (style & WS_THICKFRAME);
    frame.maximized = window->sizeState == eSizeState::maximized;
    frame.minimized = window->sizeState == eSizeState::minimized;
    frame.enabled = window->enabled;
    frame.modal = !child && runsModally(window->hwnd);
    frame.layered = (window->exStyle & WS_EX_LAYERED) != 0;
    frame.popup = (style & WS_POPUP) != 0;
    frame.topmost = (window->exStyle & WS_EX_TOPMOST) != 0;
    frame.title = window->name;
    // The window's own icon, else its class's: the large one first, as a window list shows it.
    HICON icon = window->bigIcon ? window->bigIcon : window->smallIcon;
    frame.icon = iconImagesOf(icon ? icon : window->classIcon);
    // The caption and the menu bar where the frame metrics put them, within the non-client part
    // the window procedure left.
    const RECT plain = frameInsets(style, window->exStyle, false);
    const RECT withMenu = frameInsets(style, window->exStyle, true);
    const LONG border = plain.left;
    if (frame.caption && plain.top <= insets.top)
        frame.captionArea = qxui::tRect{border, border, width - border, plain.top};
    if (!child && window->menu && withMenu.top <= insets.top)
    {
        frame.menuBarArea = qxui::tRect{border, plain.top, width - border, withMenu.top};
        frame.menuBar = menuBarTexts(window->menu);
    }
    display->placeWindow(reinterpret_cast<qxui::WindowId>(window->hwnd), frame);
}
} // namespace qxwin::detail
