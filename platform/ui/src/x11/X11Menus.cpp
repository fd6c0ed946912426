// The X11 backend's menus: popup menus tracked for a caller, the menus of a window's menu bar
// and its system menu, each level its own override-redirect window, and the keyboard on the bar.
#include "X11BackendImpl.h"
#include "X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace qxui::x11
{
unsigned X11Backend::trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y)
{
    std::promise<unsigned> promise;
    std::future<unsigned> choice = promise.get_future();
    {
        Guard guard(*this);
        if (m_menu.active() || menu.items.empty())
            return 0;
        // A tray icon's menu opens beside the icon, never over it.
        tRect opener{x, y, x, y};
        trayIconRect(owner, opener);
        startMenu(owner, -2, menu.items, opener, &promise);
        m_menu.notify = menu.notify;
    }
    // The caller reads the display until the user chooses or leaves the menu; another thread
    // that waits on the display may read the deciding event first, and wakes this one. The
    // answers awaited meanwhile (of a tray host, of the window manager) are taken when due.
    std::vector<pollfd> fds;
    for (const int descriptor : m_eventFds)
        fds.push_back(pollfd{descriptor, POLLIN, 0});
    for (;;)
    {
        dispatchEvents();
        if (choice.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return choice.get();
        poll(fds.data(), fds.size(), -1);
    }
}

void X11Backend::startMenu(WindowId owner, int barItem, std::vector<tMenuEntry> items,
                           const tRect& opener, std::promise<unsigned>* result)
{
    // The menu takes the pointer, and with it the capture.
    loseCapture();
    m_menu = tMenuSession{};
    m_menu.serial = ++m_menuSerial;
    m_menu.owner = owner;
    m_menu.barItem = barItem;
    m_menu.result = result;
    // A menu opened by a press (a click on the menu bar, a popup opened on a button's press)
    // sees that button's release next: it belongs to the opening click, not to a choice.
    Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned mask = 0;
    if (XQueryPointer(m_display, m_root, &rootReturn, &childReturn, &rootX, &rootY, &windowX,
                      &windowY, &mask))
        m_menu.openingButtons = mask & (Button1Mask | Button2Mask | Button3Mask);
    openMenuLevel(std::move(items), opener, ePopupSide::below);
    tMenuLevel& first = *m_menu.levels.front();
    XGrabPointer(m_display, first.xwindow, True,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(m_display, first.xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(m_display);
}

void X11Backend::openMenuLevel(std::vector<tMenuEntry> items, const tRect& opener, ePopupSide side)
{
    auto level = std::make_unique<tMenuLevel>();
    level->items = std::move(items);
    level->layout = std::make_unique<MenuLayout>(m_painter, level->items);
    const int width = level->layout->width();
    const int height = level->layout->height();
    // The menu stays on the monitor it opens on, beside what opened it.
    level->rect = placePopup(opener, side, width, height, monitors());
    const int x = level->rect.left;
    const int y = level->rect.top;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    level->xwindow = XCreateWindow(m_display, m_root, x, y, unsigned(width), unsigned(height), 0,
                                   DefaultDepth(m_display, m_screen), InputOutput,
                                   DefaultVisual(m_display, m_screen),
                                   CWOverrideRedirect | CWSaveUnder | CWEventMask, &attributes);
    level->surface = std::make_unique<X11Surface>(m_display, DefaultVisual(m_display, m_screen),
                                                  DefaultDepth(m_display, m_screen), m_shm);
    level->surface->resize(width, height);
    XMapRaised(m_display, level->xwindow);
    m_menu.levels.push_back(std::move(level));
    paintMenuLevel(*m_menu.levels.back());
}

void X11Backend::hoverFirstItem(tMenuLevel& level)
{
    for (std::size_t i = 0; i < level.items.size() && level.hovered < 0; ++i)
    {
        if (!level.items[i].separator)
            level.hovered = int(i);
    }
    paintMenuLevel(level);
}

void X11Backend::openSubMenuLevel(std::size_t at, int item,
                                  std::vector<std::function<void()>>& reports, bool byKeyboard)
{
    tMenuLevel& level = *m_menu.levels[at];
    const tMenuEntry& entry = level.items[std::size_t(item)];
    const tRect& r = level.layout->itemRect(item);
    const tRect opener{level.rect.left + r.left, level.rect.top + r.top, level.rect.left + r.right,
                       level.rect.top + r.bottom};
    DisplaySink* sink = displaySink();
    if (!m_menu.notify || !sink)
    {
        openMenuLevel(entry.subItems, opener, ePopupSide::beside);
        if (byKeyboard)
            hoverFirstItem(*m_menu.levels.back());
        return;
    }
    // The owner hears of the sub-menu first (WM_INITMENUPOPUP with its handle and the item's
    // position) and may change it; it shows as it is then.
    const WindowId owner = m_menu.owner;
    const std::uintptr_t handle = entry.subMenu;
    const std::uint64_t serial = m_menu.serial;
    reports.push_back(
        [this, sink, owner, handle, item, at, opener, serial, byKeyboard]
        {
            tMenuModel model;
            if (!sink->openSubMenu(owner, handle, item, model))
                return;
            Guard guard(*this);
            // The user may have moved on meanwhile.
            if (!m_menu.active() || m_menu.serial != serial || m_menu.levels.size() != at + 1 ||
                m_menu.levels[at]->hovered != item)
                return;
            m_menu.levels[at]->items[std::size_t(item)].subItems = model.items;
            openMenuLevel(std::move(model.items), opener, ePopupSide::beside);
            if (byKeyboard)
                hoverFirstItem(*m_menu.levels.back());
        });
}

void X11Backend::paintMenuLevel(tMenuLevel& level)
{
    tPixels pixels = level.surface->pixels();
    level.layout->paint(pixels, level.hovered);
    level.surface->put(level.xwindow, m_gc, tRect{0, 0, pixels.width, pixels.height});
}

void X11Backend::closeMenuLevels(std::size_t keep)
{
    while (m_menu.levels.size() > keep)
    {
        XDestroyWindow(m_display, m_menu.levels.back()->xwindow);
        m_menu.levels.pop_back();
    }
    XFlush(m_display);
}

void X11Backend::finishMenu(unsigned commandId, std::vector<std::function<void()>>& reports)
{
    closeMenuLevels(0);
    XUngrabPointer(m_display, CurrentTime);
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
    const tMenuSession session = std::move(m_menu);
    m_menu = tMenuSession{};
    if (session.result)
    {
        session.result->set_value(commandId);
        wake();
        return;
    }
    if (const auto it = m_records.find(session.owner); it != m_records.end())
    {
        it->second.state.openMenuItem = -1;
        repaintFrame(session.owner);
    }
    if (DisplaySink* sink = displaySink())
    {
        const WindowId owner = session.owner;
        const bool systemMenu = session.barItem == -1;
        reports.push_back([sink, owner, commandId, systemMenu]
                          { sink->menuClosed(owner, commandId, systemMenu); });
    }
}

void X11Backend::openWindowMenu(WindowId top, int barItem, const tRect& opener,
                                std::vector<std::function<void()>>& reports, bool byKeyboard)
{
    DisplaySink* sink = displaySink();
    // The window hears of the menu first (WM_INITMENUPOPUP) and may change it; the menu shows
    // as it is then.
    reports.push_back(
        [this, sink, top, barItem, opener, byKeyboard]
        {
            tMenuModel model;
            if (!sink->openMenu(top, barItem, model) || model.items.empty())
                return;
            Guard guard(*this);
            if (m_menu.active() || !m_records.count(top))
                return;
            startMenu(top, barItem, std::move(model.items), opener, nullptr);
            if (byKeyboard)
                hoverFirstItem(*m_menu.levels.front());
            m_records[top].state.openMenuItem = barItem;
            repaintFrame(top);
        });
}

void X11Backend::openBarMenu(WindowId top, int barItem, std::vector<std::function<void()>>& reports,
                             bool byKeyboard)
{
    const tRecord& record = m_records[top];
    const tRect r = m_painter.menuItemRect(record.frame, barItem);
    if (r.isEmpty())
        return;
    openWindowMenu(top, barItem, offset(r, record.shownRect.left, record.shownRect.top), reports,
                   byKeyboard);
}

int X11Backend::openBarItemAt(Window xwindow, int x, int y) const
{
    if (m_menu.barItem < 0)
        return -1;
    const auto it = m_records.find(m_menu.owner);
    if (it == m_records.end() || it->second.xwindow != xwindow || !it->second.frame.enabled)
        return -1;
    const tRecord& record = it->second;
    int item = -1;
    if (m_painter.hit(record.frame, x - record.shownRect.left, y - record.shownRect.top, &item) !=
        eFramePart::menuBar)
        return -1;
    return item;
}

void X11Backend::switchBarMenu(int item, std::vector<std::function<void()>>& reports)
{
    const WindowId owner = m_menu.owner;
    finishMenu(0, reports);
    openBarMenu(owner, item, reports, false);
}

int X11Backend::barItemOfMnemonic(WindowId top, char16_t character) const
{
    const auto it = m_records.find(top);
    if (it == m_records.end())
        return -1;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    const std::vector<std::u16string>& items = it->second.frame.menuBar;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const std::u16string& text = items[i];
        for (std::size_t at = 0; at + 1 < text.size(); ++at)
        {
            if (text[at] != u'&')
                continue;
            if (text[at + 1] != u'&' && lower(text[at + 1]) == lower(character))
                return int(i);
            ++at; // "&&" is a plain '&'
        }
    }
    return -1;
}

void X11Backend::keyMenu(WindowId window, char16_t character)
{
    std::vector<std::function<void()>> reports;
    {
        Guard guard(*this);
        const WindowId top = topOf(window);
        if (!top || m_menu.active() || !m_records[top].frame.enabled)
            return;
        if (character == u' ')
        {
            // Alt+Space: the system menu, below the caption's left end, its first item lit.
            endBarMode();
            const tRecord& record = m_records[top];
            if (!record.frame.systemMenu)
                return;
            const tRect r = m_painter.boxRect(record.frame, eFramePart::systemMenuBox);
            openWindowMenu(top, -1, offset(r, record.shownRect.left, record.shownRect.top), reports,
                           true);
        }
        else if (m_records[top].frame.menuBar.empty())
            return;
        else if (character)
        {
            // Alt with a letter opens the item it underlines; another letter does nothing.
            const int item = barItemOfMnemonic(top, character);
            endBarMode();
            if (item >= 0)
                openBarMenu(top, item, reports, true);
        }
        else if (m_barWindow == top)
            endBarMode();
        else
            startBarMode(top, 0);
    }
    // The window hears of an opening menu on this thread, with no lock of the display held.
    for (const auto& report : reports)
        report();
}

void X11Backend::startBarMode(WindowId top, int item)
{
    endBarMode();
    m_barWindow = top;
    m_barItem = item;
    m_records[top].state.openMenuItem = item;
    repaintFrame(top);
}

void X11Backend::endBarMode()
{
    if (!m_barWindow)
        return;
    const WindowId top = m_barWindow;
    m_barWindow = 0;
    m_barItem = -1;
    if (const auto it = m_records.find(top); it != m_records.end() && !m_menu.active())
    {
        it->second.state.openMenuItem = -1;
        repaintFrame(top);
    }
}

namespace
{
bool isAltKey(KeySym key)
{
    return key == XK_Alt_L || key == XK_Alt_R || key == XK_Meta_L || key == XK_Meta_R;
}
} // namespace

bool X11Backend::takeReleaseOfTakenKey(unsigned keycode)
{
    const auto it = std::find(m_takenKeys.begin(), m_takenKeys.end(), keycode);
    if (it == m_takenKeys.end())
        return false;
    m_takenKeys.erase(it);
    // Alt pressed on the bar and let go with no other key between leaves the bar.
    if (keycode == m_barAltKey)
    {
        m_barAltKey = 0;
        endBarMode();
    }
    return true;
}

bool X11Backend::handleBarModeKey(const XKeyEvent& event, bool down,
                                  std::vector<std::function<void()>>& reports)
{
    const WindowId top = m_barWindow;
    // Releases belong to the keys pressed before: the window hears of them as ever.
    if (!down)
        return false;
    const KeySym key = m_keymap->symbol(event.keycode, XkbGroupForCoreState(event.state), 0);
    if (key == XK_Shift_L || key == XK_Shift_R || key == XK_Control_L || key == XK_Control_R)
        return false;
    // The bar takes the key, and its release with it.
    m_takenKeys.push_back(event.keycode);
    if (isAltKey(key))
    {
        // Alt stays on the bar until it is let go: alone it leaves the bar then, with a letter
        // the letter's item opens.
        m_barAltKey = event.keycode;
        return true;
    }
    m_barAltKey = 0;
    const int count = int(m_records[top].frame.menuBar.size());
    switch (key)
    {
    case XK_Left:
    case XK_Right:
        m_barItem = (m_barItem + (key == XK_Left ? count - 1 : 1)) % count;
        m_records[top].state.openMenuItem = m_barItem;
        repaintFrame(top);
        return true;
    case XK_Down:
    case XK_Up:
    case XK_Return:
    case XK_KP_Enter:
    {
        const int item = m_barItem;
        m_barWindow = 0;
        m_barItem = -1;
        openBarMenu(top, item, reports, true);
        return true;
    }
    default:
        break;
    }
    // Esc or F10 leave the bar; a letter opens the item it underlines; other keys leave.
    const int item = barItemOfMnemonic(top, characterOfKeysym(key, nullptr));
    endBarMode();
    if (item >= 0)
        openBarMenu(top, item, reports, true);
    return true;
}

bool X11Backend::handleMenuEvent(XEvent& event, std::vector<std::function<void()>>& reports)
{
    auto levelAt = [this](int x, int y) -> int
    {
        for (int i = int(m_menu.levels.size()) - 1; i >= 0; --i)
        {
            if (inside(m_menu.levels[std::size_t(i)]->rect, x, y))
                return i;
        }
        return -1;
    };
    switch (event.type)
    {
    case Expose:
        for (auto& level : m_menu.levels)
        {
            if (level->xwindow == event.xexpose.window)
                paintMenuLevel(*level);
        }
        return false;
    case MotionNotify:
    {
        const int at = levelAt(event.xmotion.x_root, event.xmotion.y_root);
        if (at < 0)
        {
            // Over another title of the bar, the bar's menu that is open gives way to that
            // title's.
            const int item =
                openBarItemAt(event.xmotion.window, event.xmotion.x_root, event.xmotion.y_root);
            if (item >= 0 && item != m_menu.barItem)
                switchBarMenu(item, reports);
            return true;
        }
        tMenuLevel& level = *m_menu.levels[std::size_t(at)];
        const int item = level.layout->itemAt(event.xmotion.x_root - level.rect.left,
                                              event.xmotion.y_root - level.rect.top);
        if (item == level.hovered)
            return true;
        level.hovered = item;
        closeMenuLevels(std::size_t(at) + 1);
        paintMenuLevel(level);
        if (item >= 0 && level.items[std::size_t(item)].subMenu &&
            !level.items[std::size_t(item)].greyed)
            openSubMenuLevel(std::size_t(at), item, reports, false);
        return true;
    }
    case ButtonPress:
    {
        if (levelAt(event.xbutton.x_root, event.xbutton.y_root) >= 0)
            return true;
        // A click on another title of the bar opens that title's menu instead; a click on the
        // open menu's own title, or anywhere else outside it, closes it without a choice.
        const int item =
            openBarItemAt(event.xbutton.window, event.xbutton.x_root, event.xbutton.y_root);
        if (event.xbutton.button == 1 && item >= 0 && item != m_menu.barItem)
            switchBarMenu(item, reports);
        else
            finishMenu(0, reports);
        return true;
    }
    case ButtonRelease:
    {
        // The release of the click that opened the menu chooses nothing, wherever it is.
        const unsigned released = event.xbutton.button >= 1 && event.xbutton.button <= 3
                                      ? unsigned(Button1Mask) << (event.xbutton.button - 1)
                                      : 0u;
        if (m_menu.openingButtons & released)
        {
            m_menu.openingButtons &= ~released;
            return true;
        }
        const int at = levelAt(event.xbutton.x_root, event.xbutton.y_root);
        if (at < 0)
            return true;
        tMenuLevel& level = *m_menu.levels[std::size_t(at)];
        const int item = level.layout->itemAt(event.xbutton.x_root - level.rect.left,
                                              event.xbutton.y_root - level.rect.top);
        if (item < 0)
            return true;
        const tMenuEntry& entry = level.items[std::size_t(item)];
        if (!entry.greyed && !entry.subMenu)
            finishMenu(entry.id, reports);
        return true;
    }
    case KeyPress:
    {
        const KeySym key =
            m_keymap->symbol(event.xkey.keycode, XkbGroupForCoreState(event.xkey.state), 0);
        tMenuLevel& level = *m_menu.levels.back();
        const WindowId owner = m_menu.owner;
        const int barItem = m_menu.barItem;
        const bool topLevel = m_menu.levels.size() == 1;
        // In a menu of the bar, Left and Right at its first level go on to the bar's neighbours
        // and Esc goes back to the bar.
        auto toBar = [&](int direction)
        {
            const int count = int(m_records[owner].frame.menuBar.size());
            finishMenu(0, reports);
            if (direction == 0)
                startBarMode(owner, barItem);
            else
                openBarMenu(owner, (barItem + direction + count) % count, reports, true);
        };
        const bool inBar = barItem >= 0 && m_records.count(owner);
        const int count = int(level.items.size());
        auto step = [&level, count](int direction)
        {
            for (int n = 0, at = level.hovered; n < count; ++n)
            {
                at = (at + direction + count) % count;
                if (!level.items[std::size_t(at)].separator)
                    return at;
            }
            return level.hovered;
        };
        const tMenuEntry* hovered =
            level.hovered >= 0 ? &level.items[std::size_t(level.hovered)] : nullptr;
        if (isAltKey(key) || key == XK_F10)
        {
            // Alt or F10 closes the menus; Alt keeps the keyboard on the bar until it is let
            // go, so that Alt with a letter opens another of the bar's menus.
            m_takenKeys.push_back(event.xkey.keycode);
            finishMenu(0, reports);
            if (inBar && isAltKey(key))
            {
                startBarMode(owner, barItem);
                m_barAltKey = event.xkey.keycode;
            }
        }
        else if (key == XK_Escape || key == XK_Left)
        {
            if (!topLevel)
                closeMenuLevels(m_menu.levels.size() - 1);
            else if (inBar)
                toBar(key == XK_Escape ? 0 : -1);
            else if (key == XK_Escape)
                finishMenu(0, reports);
        }
        else if (key == XK_Right && inBar && !(hovered && hovered->subMenu && !hovered->greyed))
            toBar(1);
        else if (key == XK_Down || key == XK_Up)
        {
            level.hovered = step(key == XK_Down ? 1 : -1);
            paintMenuLevel(level);
        }
        else if ((key == XK_Return || key == XK_KP_Enter || key == XK_Right) && level.hovered >= 0)
        {
            const tMenuEntry& entry = level.items[std::size_t(level.hovered)];
            if (entry.subMenu && !entry.greyed)
                openSubMenuLevel(m_menu.levels.size() - 1, level.hovered, reports, true);
            else if (!entry.greyed && key != XK_Right)
                finishMenu(entry.id, reports);
        }
        else if (const char16_t typed = characterOfKeysym(key, nullptr); typed > u' ')
        {
            // The item whose underlined letter was typed is chosen (or its sub-menu opens).
            auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
            for (std::size_t i = 0; i < level.items.size(); ++i)
            {
                const std::u16string& text = level.items[i].text;
                const std::size_t at = text.find(u'&');
                if (at == std::u16string::npos || at + 1 >= text.size() ||
                    lower(text[at + 1]) != lower(typed) || level.items[i].greyed)
                    continue;
                level.hovered = int(i);
                paintMenuLevel(level);
                if (level.items[i].subMenu)
                    openSubMenuLevel(m_menu.levels.size() - 1, int(i), reports, true);
                else
                    finishMenu(level.items[i].id, reports);
                break;
            }
        }
        return true;
    }
    case KeyRelease:
        // Keys let go while the menu had the keyboard are up for the window too (an Alt held
        // to open the menu would stay down otherwise).
        return false;
    default:
        return false;
    }
}
} // namespace qxui::x11
