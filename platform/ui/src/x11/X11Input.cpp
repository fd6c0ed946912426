// The X11 backend's input: the capture, the active window and the pointer's shape the stand-in
// sets, and the buttons, motion and keys of the server, on the frame or for the client.
#include "X11BackendImpl.h"
#include "X11Keys.h"

#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>

namespace qxui::x11
{
namespace
{
unsigned cursorFontShape(unsigned shape)
{
    switch (shape)
    {
    case 32513:
        return XC_xterm;
    case 32514:
    case 32650:
        return XC_watch;
    case 32515:
        return XC_crosshair;
    case 32516:
        return XC_sb_up_arrow;
    case 32642:
        return XC_bottom_right_corner;
    case 32643:
        return XC_bottom_left_corner;
    case 32644:
        return XC_sb_h_double_arrow;
    case 32645:
        return XC_sb_v_double_arrow;
    case 32646:
        return XC_fleur;
    case 32648:
        return XC_X_cursor;
    case 32649:
        return XC_hand2;
    case 32651:
        return XC_question_arrow;
    default:
        return XC_left_ptr;
    }
}
} // namespace

// ---- input state set by the stand-in

void X11Backend::setCapture(WindowId window)
{
    Guard guard(*this);
    if (window == m_capture)
        return;
    m_capture = window;
    if (!window)
        XUngrabPointer(m_display, CurrentTime);
    else if (const WindowId top = topOf(window))
    {
        const int grabbed = XGrabPointer(m_display, m_records[top].xwindow, False,
                                         ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        // Another client holds the pointer: the window does not have it after all. (A window
        // not yet on the screen keeps the capture for the process's own routing.)
        if (grabbed == AlreadyGrabbed || grabbed == GrabFrozen)
            loseCapture();
    }
    XFlush(m_display);
}

void X11Backend::loseCapture()
{
    if (!m_capture)
        return;
    const WindowId lost = m_capture;
    m_capture = 0;
    if (DisplaySink* sink = displaySink())
    {
        m_pending.push_back([sink, lost] { sink->captureLost(lost); });
        wake();
    }
}

void X11Backend::activate(WindowId window)
{
    Guard guard(*this);
    const WindowId top = topOf(window);
    // A window the manager minimised (or the program, where a manager keeps it iconic) is
    // asked back of the manager.
    if (!top || !m_records[top].mapped)
        return;
    if (m_records[top].wm.wmState != IconicState)
        raiseToTop(top);
    giveKeyboard(top);
    XFlush(m_display);
}

void X11Backend::giveKeyboard(WindowId top)
{
    // A window a modal box holds takes no input: the box, which stays above it, takes the keys.
    WindowId target = top;
    if (!m_records[top].frame.enabled)
    {
        if (const WindowId box = modalBoxOf(top))
            target = box;
    }
    // The server gives the keyboard only to a window it shows: with a window manager a window
    // just mapped shows once the manager has framed it.
    if (viewable(m_records[target].xwindow))
    {
        m_focusWhenShown = 0;
        focusNow(target);
        return;
    }
    m_focusWhenShown = target;
    if (!windowManagerRuns())
        return;
    // A window the manager keeps off the screen (minimised, on another desktop) comes back only
    // when asked, the window before the box that holds it. One it has not taken in yet shows by
    // its mapping.
    const WindowId away[] = {top, target};
    for (std::size_t i = top == target ? 1 : 0; i < 2; ++i)
    {
        tRecord& record = m_records[away[i]];
        if (!record.xwindow || record.wm.wmState == 0 || viewable(record.xwindow))
            continue;
        if (wmSupports("_NET_ACTIVE_WINDOW"))
            askWmActive(record);
        else
            // Mapped again, an iconic window is the manager's to show again.
            XMapWindow(m_display, record.xwindow);
    }
}

void X11Backend::focusNow(WindowId top)
{
    const tRecord& record = m_records[top];
    XSetInputFocus(m_display, record.xwindow, RevertToParent, CurrentTime);
    askWmActive(record);
}

void X11Backend::focusOnceShown(WindowId top)
{
    if (!top || top != m_focusWhenShown)
        return;
    // The manager maps its frame with the window; a window still not viewable waits for its
    // first exposure. One the manager has given the keyboard already is not given it again (the
    // user may have moved on meanwhile).
    const Window xwindow = m_records[top].xwindow;
    if (!viewable(xwindow))
        return;
    m_focusWhenShown = 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == xwindow)
        return;
    focusNow(top);
    XFlush(m_display);
}

bool X11Backend::holds(WindowId box, WindowId window) const
{
    const auto boxIt = m_records.find(box);
    const auto windowIt = m_records.find(window);
    if (box == window || boxIt == m_records.end() || windowIt == m_records.end() ||
        !boxIt->second.frame.modal || windowIt->second.frame.enabled ||
        windowIt->second.frame.parent)
        return false;
    return !boxIt->second.frame.owner || owns(window, box);
}

WindowId X11Backend::modalBoxOf(WindowId top) const
{
    // By handle, which is the order of creation: the newest wins.
    WindowId found = 0;
    for (const auto& [id, record] : m_records)
    {
        // A box the window manager minimised still holds the window.
        if (record.xwindow && record.mapped && record.frame.enabled && holds(id, top))
            found = id;
    }
    return found;
}

bool X11Backend::owns(WindowId owner, WindowId window) const
{
    // An owner chain is never longer than the number of windows.
    for (std::size_t step = 0; step < m_records.size(); ++step)
    {
        const auto it = m_records.find(window);
        if (it == m_records.end() || !it->second.frame.owner)
            return false;
        window = it->second.frame.owner;
        if (window == owner)
            return true;
    }
    return false;
}

void X11Backend::raiseToTop(WindowId top)
{
    const tRecord& raised = m_records[top];
    // What lies above the window and must stay there: the windows it owns, the topmost ones
    // (unless it is one too, which puts it at the top of them), popups without a frame (tool
    // tips, drop-downs) and the open menus. They are raised again after it, in the order they
    // were in.
    std::vector<Window> above;
    for (const auto& [id, record] : m_records)
    {
        if (id == top || !record.xwindow || !record.mapped)
            continue;
        const tWindowFrame& frame = record.frame;
        if (owns(top, id) || holds(id, top) || (frame.topmost && !raised.frame.topmost) ||
            (frame.popup && !frame.caption))
            above.push_back(record.xwindow);
    }
    for (const std::unique_ptr<tMenuLevel>& level : m_menu.levels)
        above.push_back(level->xwindow);
    std::vector<Window> again;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window manager that frames the windows stacks them itself (the raise is a request it
    // handles, and it keeps a transient window above its owner): the root's children are then
    // its frames, and none of ours is raised again.
    if (!above.empty() && XQueryTree(m_display, m_root, &root, &parent, &children, &count))
    {
        // The root's children are listed from the bottom up. Those that must stay above and
        // lie below already (the window was just mapped over them) go above it too.
        for (unsigned i = 0; i < count; ++i)
        {
            if (children[i] != raised.xwindow &&
                std::find(above.begin(), above.end(), children[i]) != above.end())
                again.push_back(children[i]);
        }
        if (children)
            XFree(children);
    }
    XRaiseWindow(m_display, raised.xwindow);
    for (const Window window : again)
        XRaiseWindow(m_display, window);
}

void X11Backend::setCursorShape(unsigned shape)
{
    Guard guard(*this);
    Cursor made = 0;
    if (shape == 0)
    {
        // The blank pointer: a cursor of an empty one-pixel bitmap.
        static const char empty[1] = {0};
        const Pixmap bitmap = XCreateBitmapFromData(m_display, m_root, empty, 1, 1);
        XColor black{};
        made = XCreatePixmapCursor(m_display, bitmap, bitmap, &black, &black, 0, 0);
        XFreePixmap(m_display, bitmap);
    }
    else
        made = XCreateFontCursor(m_display, cursorFontShape(shape));
    for (auto& [id, record] : m_records)
    {
        if (record.xwindow)
            XDefineCursor(m_display, record.xwindow, made);
    }
    if (m_cursor)
        XFreeCursor(m_display, m_cursor);
    m_cursor = made;
    XFlush(m_display);
}

// ---- events

void X11Backend::handleButton(const XButtonEvent& event, bool down,
                              std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    const WindowId top = windowOfX(event.window);
    if (!top)
        return;
    if (down)
        endBarMode();
    tRecord& record = m_records[top];
    const tWindowFrame& frame = record.frame;
    // A press on an inactive window makes it the active one, as a window manager would (there
    // may be none), and brings it to the top as a click that activates a window does on
    // Windows; popups without a frame take no keyboard and stay where they are.
    if (down && !record.state.active && frame.enabled && !(frame.popup && !frame.caption) &&
        record.mapped)
    {
        raiseToTop(top);
        XSetInputFocus(m_display, record.xwindow, RevertToParent, event.time);
    }
    // A press on a window a modal box holds brings it to the front with the box above it, and
    // the box takes the keyboard, as the platform answers a click on a window a dialog holds.
    else if (down && !frame.enabled && record.mapped && modalBoxOf(top))
    {
        raiseToTop(top);
        giveKeyboard(top);
    }
    if (event.button == 4 || event.button == 5)
    {
        if (!down || !frame.enabled)
            return;
        // The wheel goes to the focus window, at the pointer's screen position.
        const int delta = event.button == 4 ? kWheelDelta : -kWheelDelta;
        const int x = event.x_root, y = event.y_root;
        reports.push_back([sink, x, y, delta] { sink->mouseWheel(0, x, y, delta, true); });
        return;
    }
    if (event.button < 1 || event.button > 3)
        return;
    const unsigned button = event.button == 1 ? 1u : event.button == 3 ? 2u : 4u;

    // A drag of the frame ends with the button.
    if (m_drag.window == top && !down && event.button == 1)
    {
        const tFrameDrag drag = m_drag;
        m_drag = tFrameDrag{};
        XUngrabPointer(m_display, CurrentTime);
        if (drag.part == eFramePart::caption || drag.part >= eFramePart::left)
        {
            record.shownRect = drag.rect;
            if (!(drag.rect == drag.startRect))
                reportWmRect(top, record, drag.rect, reports);
            markDirty(top);
            return;
        }
        record.state.pressed = eFramePart::none;
        repaintFrame(top);
        if (m_painter.hit(frame, event.x, event.y) != drag.part)
            return;
        unsigned command = 0;
        switch (drag.part)
        {
        case eFramePart::closeBox:
            command = kScClose;
            break;
        case eFramePart::minimizeBox:
            command = frame.minimized ? kScRestore : kScMinimize;
            break;
        case eFramePart::maximizeBox:
            command = frame.maximized ? kScRestore : kScMaximize;
            break;
        default:
            break;
        }
        if (command)
            reports.push_back([sink, top, command] { sink->systemCommand(top, command); });
        return;
    }

    const eFramePart part = m_capture ? eFramePart::client : m_painter.hit(frame, event.x, event.y);
    if (down && part != eFramePart::client && !m_capture)
        reports.push_back([sink] { sink->pressedElsewhere(); });
    if (part == eFramePart::client || m_capture)
    {
        int clientX = 0, clientY = 0;
        const WindowId target = windowAt(top, event.x, event.y, clientX, clientY);
        if (target == top && !inside(frame.client, event.x, event.y))
        {
            clientX = event.x - frame.client.left;
            clientY = event.y - frame.client.top;
        }
        reports.push_back([sink, target, clientX, clientY, button, down]
                          { sink->mouseButton(target, clientX, clientY, button, down); });
        return;
    }
    // The right button let go on the caption opens the system menu at the pointer.
    if (!down && event.button == 3 && frame.enabled && frame.systemMenu &&
        (part == eFramePart::caption || part == eFramePart::systemMenuBox))
    {
        openWindowMenu(top, -1, tRect{event.x_root, event.y_root, event.x_root, event.y_root},
                       reports);
        return;
    }
    if (!down || event.button != 1 || !frame.enabled)
        return;
    if (part == eFramePart::menuBar || part == eFramePart::systemMenuBox)
    {
        int item = -1;
        m_painter.hit(frame, event.x, event.y, &item);
        const tRect r = part == eFramePart::menuBar
                            ? m_painter.menuItemRect(frame, item)
                            : m_painter.boxRect(frame, eFramePart::systemMenuBox);
        if (part == eFramePart::menuBar && item < 0)
            return;
        openWindowMenu(top, part == eFramePart::menuBar ? item : -1,
                       offset(r, record.shownRect.left, record.shownRect.top), reports);
        return;
    }
    if (part == eFramePart::caption || part >= eFramePart::left || part == eFramePart::closeBox ||
        part == eFramePart::minimizeBox || part == eFramePart::maximizeBox)
    {
        // The caption of a minimised window's bar restores it.
        if (part == eFramePart::caption && frame.minimized)
        {
            reports.push_back([sink, top] { sink->systemCommand(top, kScRestore); });
            return;
        }
        if (part == eFramePart::caption)
            reportCaptionPress(top, event.x_root, event.y_root, reports);
        if (part == eFramePart::caption && frame.maximized)
            return;
        m_drag =
            tFrameDrag{top, part, event.x_root, event.y_root, record.shownRect, record.shownRect};
        XGrabPointer(m_display, record.xwindow, False,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, event.time);
        if (part == eFramePart::closeBox || part == eFramePart::minimizeBox ||
            part == eFramePart::maximizeBox)
        {
            record.state.pressed = part;
            repaintFrame(top);
        }
        return;
    }
}

void X11Backend::reportCaptionPress(WindowId top, int x, int y,
                                    std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    reports.push_back(
        [this, sink, top, x, y]
        {
            if (!sink->captionDoubleClick(top, x, y))
                return;
            unsigned command = 0;
            {
                Guard guard(*this);
                const auto it = m_records.find(top);
                if (it == m_records.end() || !it->second.frame.maximizeBox)
                    return;
                // The second press maximises or restores the window; it moves nothing.
                if (m_drag.window == top && m_drag.part == eFramePart::caption)
                {
                    m_drag = tFrameDrag{};
                    XUngrabPointer(m_display, CurrentTime);
                    XFlush(m_display);
                }
                command = it->second.frame.maximized ? kScRestore : kScMaximize;
            }
            sink->systemCommand(top, command);
        });
}

void X11Backend::handleMotion(const XMotionEvent& event,
                              std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    const WindowId top = windowOfX(event.window);
    if (!top)
        return;
    tRecord& record = m_records[top];
    if (m_drag.window == top)
    {
        const int dx = event.x_root - m_drag.startX;
        const int dy = event.y_root - m_drag.startY;
        tRect r = m_drag.startRect;
        const eFramePart part = m_drag.part;
        if (part == eFramePart::caption)
            r = offset(r, dx, dy);
        else if (part >= eFramePart::left)
        {
            const bool left = part == eFramePart::left || part == eFramePart::topLeft ||
                              part == eFramePart::bottomLeft;
            const bool right = part == eFramePart::right || part == eFramePart::topRight ||
                               part == eFramePart::bottomRight;
            const bool topEdge = part == eFramePart::top || part == eFramePart::topLeft ||
                                 part == eFramePart::topRight;
            const bool bottom = part == eFramePart::bottom || part == eFramePart::bottomLeft ||
                                part == eFramePart::bottomRight;
            constexpr int kSmallest = 60;
            if (left)
                r.left = std::min(r.left + dx, r.right - kSmallest);
            if (right)
                r.right = std::max(r.right + dx, r.left + kSmallest);
            if (topEdge)
                r.top = std::min(r.top + dy, r.bottom - kSmallest);
            if (bottom)
                r.bottom = std::max(r.bottom + dy, r.top + kSmallest);
        }
        else
            return;
        m_drag.rect = r;
        if (part == eFramePart::caption)
        {
            XMoveWindow(m_display, record.xwindow, r.left, r.top);
            XFlush(m_display);
        }
        return;
    }
    const tWindowFrame& frame = record.frame;
    if (!m_capture && !inside(frame.client, event.x, event.y))
    {
        // On the frame the pointer has left the client area, as it leaves it for another window:
        // whatever lit up under it (a control, its tooltip) lets go.
        reports.push_back([sink, top] { sink->mouseLeave(top); });
        return;
    }
    int clientX = 0, clientY = 0;
    const WindowId target = windowAt(top, event.x, event.y, clientX, clientY);
    if (target == top && !inside(frame.client, event.x, event.y))
    {
        clientX = event.x - frame.client.left;
        clientY = event.y - frame.client.top;
    }
    reports.push_back([sink, target, clientX, clientY]
                      { sink->mouseMove(target, clientX, clientY); });
}

void X11Backend::releaseModifiersLetGoElsewhere(unsigned state,
                                                std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    for (auto it = m_heldModifiers.begin(); it != m_heldModifiers.end();)
    {
        // The event's state holds the modifiers down just before it.
        if (state & it->mask)
        {
            ++it;
            continue;
        }
        const tHeldModifier held = *it;
        it = m_heldModifiers.erase(it);
        // The key went up where this program did not see it: held for a shortcut another
        // program took, it was not pressed alone.
        reports.push_back([sink] { sink->pressedElsewhere(); });
        reports.push_back(
            [sink, held]
            { sink->scannedKeyEvent(0, held.virtualKey, held.scanCode, held.extended, false); });
    }
}

void X11Backend::handleKey(XKeyEvent& event, bool down, std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    if (down)
        // A key pressed again was let go where this program did not see it (the focus was
        // elsewhere): its release is the window's once more.
        m_takenKeys.erase(std::remove(m_takenKeys.begin(), m_takenKeys.end(), event.keycode),
                          m_takenKeys.end());
    else if (takeReleaseOfTakenKey(event.keycode))
        return;
    // On the menu bar the keys are the bar's (whichever window the server gave them to).
    if (m_barWindow && handleBarModeKey(event, down, reports))
        return;
    const int group = XkbGroupForCoreState(event.state);
    const KeySym keysym = m_keymap->symbol(event.keycode, group, 0);
    const KeySym numLockKeysym = m_keymap->symbol(event.keycode, group, Mod2Mask);
    const bool numLock = (event.state & Mod2Mask) != 0;
    const tKeyCode key = keyOf(event.keycode, keysym, numLockKeysym, numLock);
    if (!key.virtualKey)
        return;
    releaseModifiersLetGoElsewhere(event.state, reports);
    if (keysym == XK_Shift_L || keysym == XK_Shift_R || keysym == XK_Control_L ||
        keysym == XK_Control_R || keysym == XK_Alt_L || keysym == XK_Alt_R || keysym == XK_Meta_L ||
        keysym == XK_Meta_R)
    {
        std::erase_if(m_heldModifiers, [&event](const tHeldModifier& held)
                      { return held.keycode == event.keycode; });
        const unsigned mask = XkbKeysymToModifiers(m_display, keysym);
        if (down && mask)
            m_heldModifiers.push_back(
                tHeldModifier{event.keycode, mask, key.virtualKey, key.scanCode, key.extended});
    }
    // AltGr is right Alt with left Ctrl, so that Ctrl and Alt together type its characters.
    const bool altGr = keysym == XK_ISO_Level3_Shift;
    auto control = [sink, down] { sink->scannedKeyEvent(0, 0x11, 0x1D, false, down); };
    if (altGr && down)
        reports.push_back(control);
    reports.push_back(
        [sink, key, down]
        { sink->scannedKeyEvent(0, key.virtualKey, key.scanCode, key.extended, down); });
    if (altGr && !down)
        reports.push_back(control);
}
} // namespace qxui::x11
