// The X11 backend's windows: the framebuffers of the stand-in's windows, the X window of each
// top-level one with its properties, and the composing of frame, client and children into it.
#include "X11BackendImpl.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <unistd.h>

#include <algorithm>

namespace qxui::x11
{
namespace
{
// The plain face a window shows beyond its frame.
constexpr std::uint32_t kBeyondFrame = 0xFFF0F0F0;
} // namespace

void X11Backend::createSurface(WindowId window, int width, int height)
{
    Guard guard(*this);
    m_framebuffers[window] = Framebuffer(width, height);
}

void X11Backend::resizeSurface(WindowId window, int width, int height)
{
    Guard guard(*this);
    if (const auto it = m_framebuffers.find(window); it != m_framebuffers.end())
        it->second.resize(width, height);
}

Framebuffer* X11Backend::surface(WindowId window)
{
    Guard guard(*this);
    const auto it = m_framebuffers.find(window);
    return it == m_framebuffers.end() ? nullptr : &it->second;
}

void X11Backend::destroySurface(WindowId window)
{
    Guard guard(*this);
    m_framebuffers.erase(window);
    const auto it = m_records.find(window);
    if (it == m_records.end())
        return;
    const WindowId top = topOf(window);
    if (it->second.xwindow)
    {
        XDestroyWindow(m_display, it->second.xwindow);
        if (it->second.colormap)
            XFreeColormap(m_display, it->second.colormap);
        XFlush(m_display);
    }
    if (m_capture == window)
        m_capture = 0;
    if (m_drag.window == window)
        m_drag = tFrameDrag{};
    if (m_focusWhenShown == window)
        m_focusWhenShown = 0;
    const bool child = it->second.frame.parent != 0;
    m_records.erase(it);
    if (child && top && top != window)
    {
        compose(top, tRect{0, 0, 1 << 15, 1 << 15});
        show(top, tRect{0, 0, 1 << 15, 1 << 15});
    }
    else if (!child)
    {
        // A box transient for the window is transient for what it holds now.
        updateTransientHints();
        XFlush(m_display);
    }
}

WindowId X11Backend::topOf(WindowId window) const
{
    for (int depth = 0; depth < 64 && window; ++depth)
    {
        const auto it = m_records.find(window);
        if (it == m_records.end() || !it->second.placed)
            return 0;
        if (!it->second.frame.parent)
            return window;
        window = it->second.frame.parent;
    }
    return 0;
}

WindowId X11Backend::windowOfX(Window xwindow) const
{
    for (const auto& [id, record] : m_records)
    {
        if (record.xwindow == xwindow)
            return id;
    }
    return 0;
}

bool X11Backend::originInTop(WindowId window, int& x, int& y) const
{
    x = 0;
    y = 0;
    for (int depth = 0; depth < 64 && window; ++depth)
    {
        const auto it = m_records.find(window);
        if (it == m_records.end() || !it->second.placed)
            return false;
        const tWindowFrame& frame = it->second.frame;
        x += frame.client.left;
        y += frame.client.top;
        if (!frame.parent)
            return true;
        x += frame.rect.left;
        y += frame.rect.top;
        window = frame.parent;
    }
    return false;
}

WindowId X11Backend::windowAt(WindowId top, int x, int y, int& clientX, int& clientY) const
{
    WindowId found = top;
    int originX = 0, originY = 0;
    originInTop(top, originX, originY);
    // Later children lie above earlier ones; the last one under the point wins at each level.
    for (bool descended = true; descended;)
    {
        descended = false;
        const auto parentIt = m_records.find(found);
        const tRect parentClient{originX, originY, originX + parentIt->second.frame.client.width(),
                                 originY + parentIt->second.frame.client.height()};
        if (!inside(parentClient, x, y))
            break;
        for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
        {
            const tRecord& child = it->second;
            if (!child.placed || child.frame.parent != found || !m_framebuffers.count(it->first))
                continue;
            const tRect rect = offset(child.frame.rect, originX, originY);
            if (!inside(rect, x, y))
                continue;
            found = it->first;
            originX = rect.left + child.frame.client.left;
            originY = rect.top + child.frame.client.top;
            descended = true;
            break;
        }
    }
    clientX = x - originX;
    clientY = y - originY;
    return found;
}

void X11Backend::ensureXWindow(WindowId window, tRecord& record)
{
    if (record.xwindow)
        return;
    const tWindowFrame& frame = record.frame;
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBackPixel | CWBorderPixel | CWBitGravity;
    attributes.event_mask = kEventMask;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.bit_gravity = NorthWestGravity;
    // Popups without a caption (drop-downs, tool tips) are no business of the window manager.
    if (frame.popup && !frame.caption)
    {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    Visual* visual = DefaultVisual(m_display, m_screen);
    int depth = DefaultDepth(m_display, m_screen);
    if (frame.layered && m_alphaVisual)
    {
        visual = m_alphaVisual;
        depth = 32;
        record.colormap = XCreateColormap(m_display, m_root, visual, AllocNone);
        attributes.colormap = record.colormap;
        mask |= CWColormap;
        record.alphaVisual = true;
    }
    // Made at its normal place: a manager that takes it in minimised or maximised restores it
    // there.
    const tRect place = normalRectOf(frame);
    const int width = std::max(place.width(), 1);
    const int height = std::max(place.height(), 1);
    record.xwindow =
        XCreateWindow(m_display, m_root, place.left, place.top, unsigned(width), unsigned(height),
                      0, depth, InputOutput, visual, mask, &attributes);
    record.shownRect = tRect{place.left, place.top, place.left + width, place.top + height};
    record.surface = std::make_unique<X11Surface>(m_display, visual, depth, m_shm);
    Atom protocols[] = {atom("WM_DELETE_WINDOW")};
    XSetWMProtocols(m_display, record.xwindow, protocols, 1);
    // The frame is drawn here, so the window manager adds none of its own.
    struct
    {
        unsigned long flags, functions, decorations;
        long inputMode;
        unsigned long status;
    } motif{2, 0, 0, 0, 0};
    const Atom motifAtom = atom("_MOTIF_WM_HINTS");
    XChangeProperty(m_display, record.xwindow, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&motif), 5);
    XClassHint classHint{const_cast<char*>("qorx4"), const_cast<char*>("Qorx4")};
    XSetClassHint(m_display, record.xwindow, &classHint);
    const long pid = getpid();
    XChangeProperty(m_display, record.xwindow, atom("_NET_WM_PID"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // The process's windows form one group, for which a box without an owner can be transient.
    if (!m_groupLeader)
        m_groupLeader = XCreateSimpleWindow(m_display, m_root, 0, 0, 1, 1, 0, 0, 0);
    XWMHints* wmHints = XGetWMHints(m_display, record.xwindow);
    XWMHints group{};
    XWMHints& groupHints = wmHints ? *wmHints : group;
    groupHints.flags |= WindowGroupHint;
    groupHints.window_group = m_groupLeader;
    XSetWMHints(m_display, record.xwindow, &groupHints);
    if (wmHints)
        XFree(wmHints);
    if (m_cursor)
        XDefineCursor(m_display, record.xwindow, m_cursor);
    (void)window;
}

void X11Backend::updateProperties(tRecord& record)
{
    const std::string title = utf8Of(record.frame.title);
    XChangeProperty(m_display, record.xwindow, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    int(title.size()));
    XStoreName(m_display, record.xwindow, title.c_str());
    // The icon name, which task bars and icon boxes may show instead of the name, is the
    // caption's text too, as the platform's task bar shows it.
    XChangeProperty(m_display, record.xwindow, atom("_NET_WM_ICON_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    int(title.size()));
    XSetIconName(m_display, record.xwindow, title.c_str());
    if (record.frame.icon != record.iconShown)
    {
        record.iconShown = record.frame.icon;
        // Width, height and the ARGB pixels of every picture, one after the other; Xlib takes
        // 32-bit items as longs.
        std::vector<long> data;
        if (record.iconShown)
        {
            for (const tIconImage& image : *record.iconShown)
            {
                data.push_back(image.width);
                data.push_back(image.height);
                data.insert(data.end(), image.pixels.begin(), image.pixels.end());
            }
        }
        if (data.empty())
            XDeleteProperty(m_display, record.xwindow, atom("_NET_WM_ICON"));
        else
            XChangeProperty(m_display, record.xwindow, atom("_NET_WM_ICON"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                            int(data.size()));
    }
    // Owned windows and modal boxes are dialogs to the window manager.
    if (record.frame.owner || record.frame.modal)
    {
        const Atom dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        XChangeProperty(m_display, record.xwindow, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    }
}

void X11Backend::updateTransientHints()
{
    for (auto& [id, record] : m_records)
    {
        if (!record.xwindow)
            continue;
        // An owned window is transient for its owner; for the whole of the process's windows
        // when the owner has none on the screen (a host's hidden main window). A modal box
        // without an owner is transient for the window it holds, or for the whole group when it
        // holds several or none.
        Window target = 0;
        if (record.frame.owner)
        {
            const auto owner = m_records.find(record.frame.owner);
            target =
                owner != m_records.end() && owner->second.xwindow ? owner->second.xwindow : m_root;
        }
        else if (record.frame.modal)
        {
            int held = 0;
            for (const auto& [otherId, other] : m_records)
            {
                if (other.xwindow && other.mapped && holds(id, otherId))
                {
                    ++held;
                    target = other.xwindow;
                }
            }
            if (held != 1)
                target = m_root;
        }
        if (target == record.transientFor)
            continue;
        record.transientFor = target;
        if (target)
            XSetTransientForHint(m_display, record.xwindow, target);
        else
            XDeleteProperty(m_display, record.xwindow, XA_WM_TRANSIENT_FOR);
    }
}

int X11Backend::freeMinimizedSlot() const
{
    for (int slot = 0;; ++slot)
    {
        const bool taken =
            std::any_of(m_records.begin(), m_records.end(),
                        [slot](const auto& entry) { return entry.second.minimizedSlot == slot; });
        if (!taken)
            return slot;
    }
}

tWindowFrame X11Backend::minimizedBar(const tWindowFrame& frame, int slot)
{
    constexpr int kBarWidth = 160;
    const int border = std::max(frame.captionArea.left, 0);
    const int height = std::max(frame.captionArea.height(), 1) + 2 * border;
    const tRect work = monitors().front().workArea;
    const int perRow = std::max(work.width() / kBarWidth, 1);
    const int x = work.left + (slot % perRow) * kBarWidth;
    const int y = work.bottom - (slot / perRow + 1) * height;
    tWindowFrame bar = frame;
    bar.rect = tRect{x, y, x + kBarWidth, y + height};
    bar.client = tRect{border, height - border, kBarWidth - border, height - border};
    bar.captionArea = tRect{border, border, kBarWidth - border, height - border};
    bar.menuBarArea = tRect{};
    bar.menuBar.clear();
    bar.sizable = false;
    return bar;
}

tWindowFrame X11Backend::withoutBorder(const tWindowFrame& frame, int border)
{
    tWindowFrame inner = frame;
    inner.rect = tRect{frame.rect.left + border, frame.rect.top + border,
                       std::max(frame.rect.right - border, frame.rect.left + border),
                       std::max(frame.rect.bottom - border, frame.rect.top + border)};
    inner.client = offset(frame.client, -border, -border);
    if (!frame.captionArea.isEmpty())
        inner.captionArea = offset(frame.captionArea, -border, -border);
    if (!frame.menuBarArea.isEmpty())
        inner.menuBarArea = offset(frame.menuBarArea, -border, -border);
    return inner;
}

void X11Backend::clipToMonitor(tRecord& record, bool clip)
{
    if (!clip)
    {
        if (record.clipped)
            XShapeCombineMask(m_display, record.xwindow, ShapeBounding, 0, 0, None, ShapeSet);
        record.clipped = false;
        return;
    }
    // The monitor the window was maximised on: the one whose work area it covers most.
    const tRect& rect = record.frame.rect;
    tRect work = rect;
    long best = -1;
    for (const tMonitor& monitor : monitors())
    {
        const tRect common = monitor.workArea.intersected(rect);
        const long area = common.isEmpty() ? 0 : long(common.width()) * common.height();
        if (area > best)
        {
            best = area;
            work = common;
        }
    }
    XRectangle visible{short(work.left - rect.left), short(work.top - rect.top),
                       static_cast<unsigned short>(std::max(work.width(), 0)),
                       static_cast<unsigned short>(std::max(work.height(), 0))};
    XShapeCombineRectangles(m_display, record.xwindow, ShapeBounding, 0, 0, &visible, 1, ShapeSet,
                            Unsorted);
    record.clipped = true;
}

void X11Backend::moveResize(tRecord& record, const tRect& rect)
{
    record.movedSerial = NextRequest(m_display);
    XMoveResizeWindow(m_display, record.xwindow, rect.left, rect.top,
                      unsigned(std::max(rect.width(), 1)), unsigned(std::max(rect.height(), 1)));
    record.shownRect = rect;
}

void X11Backend::placeWindow(WindowId window, const tWindowFrame& given)
{
    Guard guard(*this);
    if (!m_framebuffers.count(window))
        return;
    tRecord& record = m_records[window];
    const bool wasPlaced = record.placed;
    const tWindowFrame before = record.given;
    record.given = given;
    record.frame = given;
    record.placed = true;
    if (given.parent)
    {
        if (const WindowId top = topOf(window))
        {
            compose(top, tRect{0, 0, 1 << 15, 1 << 15});
            show(top, tRect{0, 0, 1 << 15, 1 << 15});
        }
        return;
    }
    ensureXWindow(window, record);
    updateProperties(record);
    updateTransientHints();
    record.border =
        std::max(given.captionArea.isEmpty() ? given.client.left : given.captionArea.left, 0);
    // Popups without a caption are no business of a window manager.
    const bool managed = !(given.popup && !given.caption) && windowManagerRuns();
    if (!managed)
    {
        placeUnmanaged(window, record, given.popup && !given.caption);
        XFlush(m_display);
        return;
    }
    record.minimizedSlot = -1;
    clipToMonitor(record, false);
    // Maximised, the window is what lies within its sizing border: the manager's rectangle.
    record.frame =
        given.maximized && !given.minimized ? withoutBorder(given, record.border) : given;
    // What the program changed is asked of the manager, unless it follows what the manager
    // said (a report on its way).
    const eShowState was = showStateOf(before), wanted = showStateOf(given);
    const auto follows = [](auto& reported, const auto& value)
    {
        const auto it = std::find(reported.begin(), reported.end(), value);
        if (it == reported.end())
            return false;
        reported.erase(reported.begin(), it + 1);
        return true;
    };
    if (wasPlaced && was != wanted)
    {
        // Brought back from minimised where the manager showed the window again, the window
        // goes back to the state it had, as the platform restores it, which may not be the
        // manager's: it follows on (told again once reconciled) and asks the manager nothing.
        const bool followed = follows(record.statesReported, wanted);
        const bool shownAgain =
            !followed && was == eShowState::minimized &&
            std::any_of(record.statesReported.begin(), record.statesReported.end(),
                        [](eShowState told) { return told != eShowState::minimized; });
        const bool following = followed || shownAgain;
        if (!followed)
            record.statesReported.clear();
        record.stateToAsk = !following;
        // The manager shows a window it brings back from minimised where it had it, the window's
        // place; where the program brings it back, or the window waited as a bar of its own, it
        // goes back to its own place. One the manager does not maximise is the program's to
        // size. Otherwise the manager places the window in its new state.
        record.placeToAsk = record.sizeToAsk =
            (was == eShowState::minimized && (!following || record.barPlace)) ||
            (wanted == eShowState::maximized && !wmMaximizes());
        if (was == eShowState::minimized)
            record.barPlace = false;
        record.rectReported = tRect{};
    }
    else if (wasPlaced && wanted != eShowState::minimized && !(before.rect == given.rect))
    {
        if (!follows(record.rectsReported, given.rect))
        {
            record.placeToAsk |=
                before.rect.left != given.rect.left || before.rect.top != given.rect.top;
            record.sizeToAsk |= before.rect.width() != given.rect.width() ||
                                before.rect.height() != given.rect.height();
        }
        // A rectangle the manager gave earlier, which it has changed since: the window hears of
        // the one it has now.
        else if (!(given.rect == windowRectOf(record, record.wm.rect)))
            record.rectReported = tRect{};
    }
    publishState(window, record);
    if (!record.mapped)
    {
        // Taken in as the program wants it: minimised into the manager's list, maximised.
        XMapRaised(m_display, record.xwindow);
        record.mapped = true;
        awaitWmAnswer(record, eWmAsk::take);
        record.placeToAsk = record.sizeToAsk = wanted == eShowState::maximized && !wmMaximizes();
        raiseToTop(window);
        // An owned window with a caption (a dialog) takes the keyboard when it appears, as a
        // window manager would give it.
        if (given.caption && !given.minimized && given.owner)
            giveKeyboard(window);
    }
    record.dirty = true;
    wake();
    fitSurface(window, record);
    XFlush(m_display);
}

void X11Backend::placeUnmanaged(WindowId window, tRecord& record, bool popup)
{
    const tWindowFrame& given = record.given;
    // Without a window manager nothing would list a minimised window: it stays on the screen as
    // a bar of its caption, which restores it.
    const bool bar = given.minimized && given.caption;
    if (!bar)
        record.minimizedSlot = -1;
    else if (record.minimizedSlot < 0)
        record.minimizedSlot = freeMinimizedSlot();
    record.barPlace = bar;
    record.frame = bar ? minimizedBar(given, record.minimizedSlot) : given;
    const tWindowFrame& frame = record.frame;
    const bool shows = !given.minimized || bar;
    if (shows && !(record.shownRect == frame.rect))
        moveResize(record, frame.rect);
    clipToMonitor(record, frame.maximized && !given.minimized);
    if (!popup)
        publishState(window, record);
    if (!shows && record.mapped)
    {
        XUnmapWindow(m_display, record.xwindow);
        record.mapped = false;
    }
    fitSurface(window, record);
    if (shows && !record.mapped)
    {
        XMapRaised(m_display, record.xwindow);
        record.mapped = true;
        // What must stay above the window comes back over it: a window shown again (from the
        // tray) under the modal box that holds it.
        raiseToTop(window);
        // Without a window manager a window with a caption takes the keyboard when it appears,
        // or it would wait for a click before its keys (Alt with a menu's letter, say) did
        // anything; a window a modal box holds leaves the keyboard to the box.
        if (frame.caption && !given.minimized)
            giveKeyboard(window);
    }
}

void X11Backend::followOthersPlace(WindowId top, tRecord& record, const XConfigureEvent& event,
                                   std::vector<std::function<void()>>& reports)
{
    const tWindowFrame& given = record.given;
    if (event.send_event || event.serial < record.movedSerial || !record.placed || given.parent ||
        !given.caption || given.minimized || given.maximized)
        return;
    const tRect rect{event.x, event.y, event.x + event.width, event.y + event.height};
    if (rect == record.shownRect)
        return;
    record.shownRect = rect;
    fitSurface(top, record);
    reportWmRect(top, record, rect, reports);
}

void X11Backend::fitSurface(WindowId top, tRecord& record)
{
    if (!record.surface)
        return;
    // The X window may be larger than the program's frame (a tiling manager's tile) or smaller:
    // what it shows is painted whole.
    const int width = std::max(record.shownRect.width(), 1);
    const int height = std::max(record.shownRect.height(), 1);
    record.surface->resize(width, height);
    const tRect whole{0, 0, width, height};
    compose(top, whole);
    show(top, whole);
}

void X11Backend::compose(WindowId top, const tRect& area)
{
    tRecord& record = m_records[top];
    if (!record.surface)
        return;
    tPixels pixels = record.surface->pixels();
    const tRect whole{0, 0, pixels.width, pixels.height};
    const tRect region = area.intersected(whole);
    if (region.isEmpty())
        return;
    const tWindowFrame& frame = record.frame;
    const tRect framed{0, 0, frame.rect.width(), frame.rect.height()};
    if (!(region.intersected(frame.client) == region))
        m_painter.paint(pixels, frame, record.state);
    // Beyond the frame, where the manager made the window larger than the program has it, the
    // window is plain.
    if (!(region.intersected(framed) == region))
    {
        pixels.fill(tRect{framed.right, 0, whole.right, whole.bottom}.intersected(region),
                    kBeyondFrame);
        pixels.fill(tRect{0, framed.bottom, framed.right, whole.bottom}.intersected(region),
                    kBeyondFrame);
    }
    const auto fb = m_framebuffers.find(top);
    if (fb != m_framebuffers.end())
    {
        const tRect client = frame.client.intersected(region);
        for (int y = client.top; y < client.bottom; ++y)
        {
            const int sy = y - frame.client.top;
            if (sy >= fb->second.height())
                break;
            for (int x = client.left; x < client.right; ++x)
            {
                const int sx = x - frame.client.left;
                if (sx >= fb->second.width())
                    break;
                const std::uint32_t p = fb->second.pixel(sx, sy);
                pixels.data[std::size_t(y) * pixels.stride + x] =
                    record.alphaVisual ? p : (p | 0xFF000000u);
            }
        }
    }
    composeChildren(top, frame.client.left, frame.client.top, frame.client.intersected(region),
                    pixels);
}

void X11Backend::composeChildren(WindowId parent, int originX, int originY, const tRect& clip,
                                 tPixels& pixels)
{
    for (const auto& [id, child] : m_records)
    {
        if (!child.placed || child.frame.parent != parent)
            continue;
        const auto fb = m_framebuffers.find(id);
        if (fb == m_framebuffers.end())
            continue;
        const tRect rect = offset(child.frame.rect, originX, originY).intersected(clip);
        if (rect.isEmpty())
            continue;
        const int clientX = originX + child.frame.rect.left + child.frame.client.left;
        const int clientY = originY + child.frame.rect.top + child.frame.client.top;
        // A child's own border is a plain line.
        pixels.fill(rect, 0xFF7A7A7A);
        const tRect client = offset(child.frame.client, originX + child.frame.rect.left,
                                    originY + child.frame.rect.top)
                                 .intersected(rect);
        for (int y = client.top; y < client.bottom; ++y)
        {
            const int sy = y - clientY;
            if (sy < 0 || sy >= fb->second.height())
                continue;
            for (int x = client.left; x < client.right; ++x)
            {
                const int sx = x - clientX;
                if (sx < 0 || sx >= fb->second.width())
                    continue;
                pixels.data[std::size_t(y) * pixels.stride + x] =
                    fb->second.pixel(sx, sy) | 0xFF000000u;
            }
        }
        composeChildren(id, clientX, clientY, client, pixels);
    }
}

void X11Backend::show(WindowId top, const tRect& area)
{
    tRecord& record = m_records[top];
    if (!record.xwindow || !record.surface || !record.mapped)
        return;
    record.surface->put(record.xwindow, m_gc, area);
}

void X11Backend::present(WindowId window, const tRect& area)
{
    Guard guard(*this);
    const WindowId top = topOf(window);
    int x = 0, y = 0;
    if (!top || !originInTop(window, x, y))
        return;
    const tRect region = offset(area, x, y);
    compose(top, region);
    show(top, region);
}

void X11Backend::repaintFrame(WindowId top)
{
    const tRect whole{0, 0, 1 << 15, 1 << 15};
    compose(top, whole);
    show(top, whole);
}
} // namespace qxui::x11
