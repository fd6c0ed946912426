// The X11 backend's tray icons: each its own small window docked in the desktop's tray host
// (XEmbed), drawn at the size the host gives it, its clicks reported to the icon's window.
#include "X11BackendImpl.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace qxui::x11
{
namespace
{
// How long a tray host has to take an icon in: one that never will says nothing. A busy machine
// keeps a host that does answer as long as it keeps a window manager (kWmAnswerLimit).
constexpr std::int64_t kTrayAnswerLimit = 10 * 10000000;
} // namespace

bool X11Backend::trayIcon(eTrayAction action, const tTrayIcon& icon)
{
    Guard guard(*this);
    auto found = std::find_if(m_trayIcons.begin(), m_trayIcons.end(),
                              [&icon](const tTrayRecord& r)
                              { return r.icon.window == icon.window && r.icon.id == icon.id; });
    if (action == eTrayAction::remove)
    {
        if (found == m_trayIcons.end())
            return false;
        if (found->xwindow)
            XDestroyWindow(m_display, found->xwindow);
        m_trayIcons.erase(found);
        XFlush(m_display);
        return true;
    }
    if (action == eTrayAction::modify)
    {
        if (found == m_trayIcons.end())
            return false;
        if (icon.hasCallback)
            found->icon.callbackMessage = icon.callbackMessage;
        if (icon.hasIcon)
        {
            found->icon.icon = icon.icon;
            found->icon.images = icon.images;
        }
        if (icon.hasTip)
            found->icon.tip = icon.tip;
        if (!found->xwindow)
            return false;
        if (icon.hasTip)
            nameTrayIcon(*found);
        paintTrayIcon(*found);
        // The icon is in the notification area only while a host shows it (or may yet).
        found->reportedInTray = trayIconShown(*found);
        return found->reportedInTray;
    }
    if (found != m_trayIcons.end())
        return false;
    // Without a tray host there is nowhere to show the icon yet: it is kept, and docks when a
    // host announces itself.
    tTrayRecord record;
    record.icon = icon;
    m_trayIcons.push_back(std::move(record));
    const Window host = XGetSelectionOwner(m_display, atom(traySelection().c_str()));
    if (!host)
        return false;
    m_trayIcons.back().reportedInTray = dockTrayIcon(m_trayIcons.back(), host);
    return m_trayIcons.back().reportedInTray;
}

std::string X11Backend::traySelection() const
{
    return "_NET_SYSTEM_TRAY_S" + std::to_string(m_screen);
}

namespace
{
// The size of the icons the host asks for where it says (a square, as every tray shows its
// icons), else one that fits the usual trays of 24 pixels and more in either orientation; never
// below the smallest icon a person can make out.
int trayIconSize(Display* display, Window host, Atom iconSizeAtom)
{
    constexpr int kUsualSize = 22;
    constexpr int kSmallestSize = 16;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int size = 0;
    if (XGetWindowProperty(display, host, iconSizeAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        size = int(*reinterpret_cast<const long*>(data));
    if (data)
        XFree(data);
    return size > 0 ? std::max(size, kSmallestSize) : kUsualSize;
}
} // namespace

bool X11Backend::dockTrayIcon(tTrayRecord& record, Window host)
{
    // The host is another client's window, which may go at any moment (a tray that ends may
    // announce itself once more, or still own the tray, on its way out): its end is heard of
    // before it is asked anything, one already gone is not offered the icon, and what is asked of
    // it fails quietly.
    ErrorTrap trap(m_display);
    XSelectInput(m_display, host, StructureNotifyMask);
    if (trap.failed())
        return false;
    const int size = trayIconSize(m_display, host, atom("_NET_SYSTEM_TRAY_ICON_SIZE"));
    XSetWindowAttributes attributes{};
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    attributes.background_pixmap = ParentRelative;
    record.xwindow =
        XCreateWindow(m_display, m_root, 0, 0, unsigned(size), unsigned(size), 0,
                      DefaultDepth(m_display, m_screen), InputOutput,
                      DefaultVisual(m_display, m_screen), CWEventMask | CWBackPixmap, &attributes);
    record.host = host;
    record.embedded = false;
    record.hostMapped = false;
    record.width = record.height = size;
    // The host answers by taking the window in and mapping it, or not at all; a host that goes
    // meanwhile says so by its window's end.
    record.awaitingHost = true;
    record.answerDue = monotonicNow() + kTrayAnswerLimit;
    armAnswerTimer();
    // Hosts size their icons by these hints; without them one gave the icon a single pixel.
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = size;
    hints.min_height = hints.base_height = size;
    XSetWMNormalHints(m_display, record.xwindow, &hints);
    record.surface = std::make_unique<X11Surface>(m_display, DefaultVisual(m_display, m_screen),
                                                  DefaultDepth(m_display, m_screen), m_shm);
    // XEmbed version 0, mapped.
    const long info[2] = {0, 1};
    const Atom embedInfo = atom("_XEMBED_INFO");
    XChangeProperty(m_display, record.xwindow, embedInfo, embedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    nameTrayIcon(record);
    XEvent dock{};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = host;
    dock.xclient.message_type = atom("_NET_SYSTEM_TRAY_OPCODE");
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    dock.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    dock.xclient.data.l[2] = long(record.xwindow);
    XSendEvent(m_display, host, False, NoEventMask, &dock);
    return true;
}

void X11Backend::nameTrayIcon(tTrayRecord& record)
{
    // A tray shows the icon window's name as the icon's tip.
    XStoreName(m_display, record.xwindow, utf8Of(record.icon.tip).c_str());
}

bool X11Backend::trayIconRect(WindowId owner, tRect& rect)
{
    for (const tTrayRecord& record : m_trayIcons)
    {
        XWindowAttributes attributes{};
        Window child = 0;
        int x = 0, y = 0;
        if (record.icon.window != owner || !record.xwindow ||
            !XGetWindowAttributes(m_display, record.xwindow, &attributes) ||
            !XTranslateCoordinates(m_display, record.xwindow, m_root, 0, 0, &x, &y, &child))
            continue;
        rect = tRect{x, y, x + attributes.width, y + attributes.height};
        return true;
    }
    return false;
}

void X11Backend::undockTrayIcon(tTrayRecord& record)
{
    record.xwindow = 0;
    record.surface.reset();
    record.hadLeftPress = false;
    record.awaitingHost = false;
    record.embedded = false;
    record.hostMapped = false;
}

void X11Backend::redockTrayIcon(tTrayRecord& record)
{
    // A host hands its icons over after its successor announced itself, so no announcement
    // follows. The host that let the icon go while it still owns the tray is not asked again
    // (it would let it go again); its next announcement takes the icon back.
    const Window former = record.host;
    undockTrayIcon(record);
    const Window host = XGetSelectionOwner(m_display, atom(traySelection().c_str()));
    if (host && host != former)
        dockTrayIcon(record, host);
}

bool X11Backend::trayIconShown(const tTrayRecord& record) const
{
    constexpr int kLeastShownSize = 8;
    if (!record.xwindow)
        return false;
    if (record.awaitingHost)
        return true;
    return record.embedded && record.hostMapped &&
           std::min(record.width, record.height) >= kLeastShownSize;
}

void X11Backend::noteTrayAnswer(tTrayRecord& record)
{
    // Taken in and mapped, the icon has the host's answer.
    if (record.awaitingHost && record.embedded && record.hostMapped)
    {
        record.awaitingHost = false;
        armAnswerTimer();
    }
}

void X11Backend::reportTrayChanges(std::vector<std::function<void()>>& reports)
{
    bool changed = false;
    for (tTrayRecord& record : m_trayIcons)
    {
        const bool inTray = trayIconShown(record);
        changed = changed || inTray != record.reportedInTray;
        record.reportedInTray = inTray;
    }
    if (DisplaySink* sink = displaySink(); sink && changed)
        reports.push_back([sink] { sink->notificationAreaChanged(); });
}

void X11Backend::settleTrayAnswers()
{
    const std::int64_t now = monotonicNow();
    bool settled = false;
    for (tTrayRecord& record : m_trayIcons)
    {
        if (!record.awaitingHost || record.answerDue > now)
            continue;
        record.awaitingHost = false;
        settled = true;
    }
    if (settled)
        armAnswerTimer();
}

namespace
{
// The part of a window that its ancestors leave on the screen, in the window's own coordinates:
// a tray host may place an icon partly beyond its own edge (or the tray beyond the screen's),
// and the server reads back only what lies inside every ancestor.
tRect shownPartOf(Display* display, Window window, int width, int height)
{
    tRect shown{0, 0, width, height};
    // Where the window's origin lies in the ancestor reached so far.
    int x = 0, y = 0;
    for (Window at = window; at && !shown.isEmpty();)
    {
        XWindowAttributes attributes{};
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XGetWindowAttributes(display, at, &attributes) ||
            !XQueryTree(display, at, &root, &parent, &children, &count))
            return tRect{};
        if (children)
            XFree(children);
        shown = shown.intersected(tRect{-x, -y, attributes.width - x, attributes.height - y});
        // The origin inside the parent lies past this window's border.
        x += attributes.x + attributes.border_width;
        y += attributes.y + attributes.border_width;
        at = parent;
    }
    return shown;
}
} // namespace

void X11Backend::paintTrayIcon(tTrayRecord& record)
{
    // The icon's window lies in the tray host's windows, and goes with them when the host ends,
    // at any moment (before the program has heard of it): what is asked of it then fails
    // quietly, and its end is heard of as an event. So does a read of what lies beneath it while
    // the host takes it off the screen (a tray that starts or ends reparents and maps its icons):
    // the icon is then drawn over a plain background.
    ErrorTrap trap(m_display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, record.xwindow, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0)
        return;
    const int width = attributes.width, height = attributes.height;
    const int size = std::max(1, std::min(width, height));
    record.surface->resize(width, height);
    tPixels pixels = record.surface->pixels();
    // The tray's own background lies beneath the icon (the window's background is its
    // parent's); the part of it on the screen is read back so the icon's clear pixels show it.
    // Asking for more than that part fails.
    XClearWindow(m_display, record.xwindow);
    XImage* beneath = nullptr;
    tRect shown;
    if (attributes.map_state == IsViewable)
    {
        shown = shownPartOf(m_display, record.xwindow, width, height);
        if (!shown.isEmpty())
            beneath =
                XGetImage(m_display, record.xwindow, shown.left, shown.top, unsigned(shown.width()),
                          unsigned(shown.height()), AllPlanes, ZPixmap);
    }
    const Visual* visual = attributes.visual;
    const bool plainMasks = visual && visual->red_mask == 0xFF0000 &&
                            visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t under =
                beneath && plainMasks && inside(shown, x, y)
                    ? std::uint32_t(XGetPixel(beneath, x - shown.left, y - shown.top)) & 0xFFFFFF
                    : 0x3C3C3C;
            pixels.data[std::size_t(y) * pixels.stride + x] = 0xFF000000u | under;
        }
    }
    if (beneath)
        XDestroyImage(beneath);
    // The icon's picture at the size the tray gives, centred; without one the program's plain
    // mark: a blue square with a white ring.
    const int left = (width - size) / 2, top = (height - size) / 2;
    if (record.icon.images && !record.icon.images->empty())
    {
        const tIconImage image = iconImageAtSize(*record.icon.images, size);
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const std::uint32_t p = image.pixels[std::size_t(y) * size + x];
                pixels.blend(left + x, top + y, p | 0xFF000000u, p >> 24);
            }
        }
    }
    else
    {
        const int inset = size / 8;
        const tRect square{left + inset, top + inset, left + size - inset, top + size - inset};
        pixels.fill(square, 0xFF2B5797);
        const int cx = left + size / 2, cy = top + size / 2, outer = size / 3, inner = size / 5;
        for (int y = square.top; y < square.bottom; ++y)
        {
            for (int x = square.left; x < square.right; ++x)
            {
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 <= outer * outer && d2 >= inner * inner)
                    pixels.blend(x, y, 0xFFFFFFFF, 255);
            }
        }
    }
    record.surface->put(record.xwindow, m_gc, tRect{0, 0, width, height});
}

bool X11Backend::handleTrayEvent(XEvent& event, std::vector<std::function<void()>>& reports)
{
    const Window window = event.xany.window;
    // A tray host that starts after the icons were asked for announces itself on the root
    // window: the icons waiting for one dock in it.
    if (window == m_root && event.type == ClientMessage &&
        event.xclient.message_type == atom("MANAGER") &&
        Atom(event.xclient.data.l[1]) == atom(traySelection().c_str()))
    {
        // A host that takes over from another announces itself before the other lets its
        // icons go: every icon not in the new host moves there now.
        const Window host = Window(event.xclient.data.l[2]);
        for (tTrayRecord& record : m_trayIcons)
        {
            if (!host || (record.xwindow && record.host == host))
                continue;
            if (record.xwindow)
                XDestroyWindow(m_display, record.xwindow);
            undockTrayIcon(record);
            dockTrayIcon(record, host);
        }
        return true;
    }
    if (!window)
        return false;
    if (event.type == DestroyNotify)
    {
        // A host that went: its icons wait for the next one. One it had taken in is in no tray
        // now, whether the host's end took its window along, gave it back to the root, or left it
        // in a window of the window manager's (the frame around the tray's own window), which
        // may take it for a window of its own to show.
        bool hostWent = false;
        for (tTrayRecord& record : m_trayIcons)
        {
            if (!record.xwindow || record.host != event.xdestroywindow.window)
                continue;
            hostWent = true;
            XDestroyWindow(m_display, record.xwindow);
            redockTrayIcon(record);
        }
        if (hostWent)
            return true;
    }
    auto found = std::find_if(m_trayIcons.begin(), m_trayIcons.end(),
                              [window](const tTrayRecord& r) { return r.xwindow == window; });
    if (found == m_trayIcons.end())
        return false;
    tTrayRecord& record = *found;
    switch (event.type)
    {
    case Expose:
        paintTrayIcon(record);
        break;
    case ConfigureNotify:
        record.width = event.xconfigure.width;
        record.height = event.xconfigure.height;
        paintTrayIcon(record);
        noteTrayAnswer(record);
        break;
    case MapNotify:
        record.hostMapped = true;
        paintTrayIcon(record);
        noteTrayAnswer(record);
        break;
    case DestroyNotify:
        // The tray host went and took the icon's window with it.
        redockTrayIcon(record);
        break;
    case ReparentNotify:
        // The tray host went, or handed its icons over, and gave the icon's window back to the
        // root.
        if (event.xreparent.parent == m_root)
        {
            XDestroyWindow(m_display, record.xwindow);
            redockTrayIcon(record);
        }
        else
            record.embedded = true;
        noteTrayAnswer(record);
        break;
    case ButtonPress:
    case ButtonRelease:
    {
        constexpr unsigned kDoubleClickMs = 500;
        const bool down = event.type == ButtonPress;
        unsigned message = 0;
        switch (event.xbutton.button)
        {
        case 1:
            message = down ? 0x0201u : 0x0202u; // WM_LBUTTONDOWN, WM_LBUTTONUP
            if (down)
            {
                // A second press soon after the first, by the server's clock, is a double click.
                if (record.hadLeftPress &&
                    event.xbutton.time - record.lastLeftPress <= kDoubleClickMs)
                {
                    message = 0x0203u; // WM_LBUTTONDBLCLK
                    record.hadLeftPress = false;
                }
                else
                {
                    record.hadLeftPress = true;
                    record.lastLeftPress = event.xbutton.time;
                }
            }
            break;
        case 2:
            message = down ? 0x0207u : 0x0208u; // WM_MBUTTONDOWN, WM_MBUTTONUP
            break;
        case 3:
            message = down ? 0x0204u : 0x0205u; // WM_RBUTTONDOWN, WM_RBUTTONUP
            break;
        default:
            return true;
        }
        if (DisplaySink* sink = displaySink(); sink && record.icon.hasCallback)
        {
            const tTrayIcon icon = record.icon;
            const int x = event.xbutton.x_root, y = event.xbutton.y_root;
            reports.push_back(
                [sink, icon, message, x, y]
                { sink->trayInput(icon.window, icon.callbackMessage, icon.id, message, x, y); });
        }
        break;
    }
    default:
        break;
    }
    return true;
}
} // namespace qxui::x11
