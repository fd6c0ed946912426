// The least a tray host does, run by a test on its own connection: owns the tray selection and
// takes docked icons into its window; and what a host may also do, each on the test's word:
// take the tray over without a word, never take an icon in, give an icon a size of its own,
// let its icons go as a host that hands the tray over does. And where a host shows an icon.
#pragma once

#include <X11/Xlib.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qxtest
{
class MinimalTrayHost
{
public:
    // The host's window at (x, kY), kSize square. Announced: it tells the root window's
    // listeners it is there, as every manager of a selection does.
    explicit MinimalTrayHost(const std::string& display, int x = kX, bool announced = true)
        : m_display(XOpenDisplay(display.c_str()))
    {
        if (!m_display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x404040;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), x, kY, kSize, kSize, 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(m_display, m_window);
        const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(m_display, selection, m_window, CurrentTime);
        if (announced)
        {
            XEvent announce{};
            announce.xclient.type = ClientMessage;
            announce.xclient.window = DefaultRootWindow(m_display);
            announce.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
            announce.xclient.format = 32;
            announce.xclient.data.l[0] = CurrentTime;
            announce.xclient.data.l[1] = long(selection);
            announce.xclient.data.l[2] = long(m_window);
            XSendEvent(m_display, DefaultRootWindow(m_display), False, StructureNotifyMask,
                       &announce);
        }
        XSync(m_display, False);
    }
    ~MinimalTrayHost()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    MinimalTrayHost(const MinimalTrayHost&) = delete;
    MinimalTrayHost& operator=(const MinimalTrayHost&) = delete;

    // Waits for a dock request and docks the icon, its left edge at x inside the host, width
    // pixels wide; false when none comes.
    bool dockOne(int x = 0, int width = kSize)
    {
        const Atom opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
        for (int attempt = 0; attempt < 600; ++attempt)
        {
            while (XPending(m_display))
            {
                XEvent event{};
                XNextEvent(m_display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != opcode ||
                    event.xclient.data.l[1] != 0)
                    continue;
                const Window icon = Window(event.xclient.data.l[2]);
                XReparentWindow(m_display, icon, m_window, x, 0);
                XResizeWindow(m_display, icon, unsigned(width), kSize);
                XMapWindow(m_display, icon);
                XSync(m_display, False);
                m_icons.push_back(icon);
                return true;
            }
            usleep(100000);
        }
        return false;
    }

    // Lets go of the icons it docked, as a host that hands the tray over does: out of sight and
    // back to the root. An icon its program took away already is passed over.
    void letGo()
    {
        const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        for (const Window icon : m_icons)
        {
            XUnmapWindow(m_display, icon);
            XReparentWindow(m_display, icon, DefaultRootWindow(m_display), 0, 0);
        }
        XSync(m_display, False);
        XSetErrorHandler(before);
        m_icons.clear();
    }

    // Takes its icons off the screen and puts them back at once, as a tray that lays its icons
    // out again does.
    void remapIcons()
    {
        for (const Window icon : m_icons)
        {
            XUnmapWindow(m_display, icon);
            XMapWindow(m_display, icon);
        }
        XSync(m_display, False);
    }

    // Gives its icons another size and ends at once, its window destroyed and the icons in it
    // with it, as a host that dies while it lays its icons out: the server serves no one else
    // meanwhile, so the icons' programs hear of the size only once their windows are gone.
    void resizeIconsAndEnd()
    {
        XGrabServer(m_display);
        for (const Window icon : m_icons)
            XResizeWindow(m_display, icon, kSize - 4, kSize);
        XDestroyWindow(m_display, m_window);
        XUngrabServer(m_display);
        XSync(m_display, False);
        m_window = 0;
        m_icons.clear();
    }

    static constexpr int kX = 900;
    static constexpr int kY = 10;
    static constexpr int kSize = 24;

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    std::vector<Window> m_icons;
};

// Where a docked tray icon is on the screen, and its window.
struct tIconPlace
{
    int x = 0, y = 0, width = 0, height = 0;
    Window window = 0;
};

// The docked icon's window on the screen, the window below a host's that carries XEmbed's info;
// none while no host shows one. Windows that go while they are looked at are passed over.
inline std::optional<tIconPlace> dockedTrayIcon(Display* display)
{
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Atom embedInfo = XInternAtom(display, "_XEMBED_INFO", False);
    const Window rootWindow = DefaultRootWindow(display);
    std::optional<tIconPlace> found;
    std::vector<Window> pending{rootWindow};
    while (!pending.empty() && !found)
    {
        const Window at = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count))
            continue;
        pending.insert(pending.end(), children, children + count);
        if (children)
            XFree(children);
        int properties = 0;
        Atom* names = at == rootWindow ? nullptr : XListProperties(display, at, &properties);
        const bool embedded =
            parent != rootWindow && names && std::count(names, names + properties, embedInfo) > 0;
        if (names)
            XFree(names);
        XWindowAttributes attributes{};
        Window child = 0;
        tIconPlace place;
        if (embedded && XGetWindowAttributes(display, at, &attributes) &&
            attributes.map_state == IsViewable &&
            XTranslateCoordinates(display, at, rootWindow, 0, 0, &place.x, &place.y, &child))
        {
            place.width = attributes.width;
            place.height = attributes.height;
            place.window = at;
            found = place;
        }
    }
    XSync(display, False);
    XSetErrorHandler(before);
    return found;
}
} // namespace qxtest
