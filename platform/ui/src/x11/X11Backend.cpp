#include "X11Backend.h"
#include "FramePainter.h"
#include "MenuPainter.h"
#include "X11Keymap.h"
#include "X11Keys.h"
#include "X11Surface.h"

#include "ui/DesktopOpener.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>

namespace qxui::x11
{
namespace
{
constexpr long kEventMask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | StructureNotifyMask;
constexpr int kWheelDelta = 120;

constexpr unsigned kScMinimize = 0xF020;
constexpr unsigned kScMaximize = 0xF030;
constexpr unsigned kScClose = 0xF060;
constexpr unsigned kScRestore = 0xF120;

std::int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

std::string utf8Of(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
        {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        else
        {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int g_shmOpcode = -1;

// A lost tray host or a window destroyed meanwhile must not end the process: errors are logged.
int logXError(Display* display, XErrorEvent* error)
{
    if (g_shmOpcode >= 0 && error->request_code == g_shmOpcode)
        noteShmAttachError();
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X11: %s (request %d.%d, resource 0x%lx)\n", text,
                 int(error->request_code), int(error->minor_code), error->resourceid);
    return 0;
}

bool inside(const tRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

tRect offset(const tRect& r, int dx, int dy)
{
    return tRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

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

struct tRecord
{
    tWindowFrame frame;
    bool placed = false;
    // Top-level windows only.
    Window xwindow = 0;
    Colormap colormap = 0;
    bool alphaVisual = false;
    std::unique_ptr<X11Surface> surface;
    tFrameState state;
    bool mapped = false;
    // The icon pictures set as _NET_WM_ICON.
    std::shared_ptr<const tIconImages> iconShown;
    tRect shownRect;
    // The request number of our last move or resize of the window: a ConfigureNotify before it
    // reports a rectangle we have since replaced, not a window manager's change.
    unsigned long configureSerial = 0;
};

// A drag of the frame: moving by the caption, sizing by an edge, or a pressed box.
struct tFrameDrag
{
    WindowId window = 0;
    eFramePart part = eFramePart::none;
    int startX = 0;
    int startY = 0;
    tRect startRect;
    tRect rect;
};

// One open level of a popup menu: its own override-redirect window.
struct tMenuLevel
{
    std::vector<tMenuEntry> items;
    std::unique_ptr<MenuLayout> layout;
    Window xwindow = 0;
    std::unique_ptr<X11Surface> surface;
    tRect rect; // root coordinates
    int hovered = -1;
};

// An icon docked in the desktop's tray (XEmbed): its own small window, drawn at the size the
// tray host gives it.
struct tTrayRecord
{
    tTrayIcon icon;
    Window xwindow = 0;
    std::unique_ptr<X11Surface> surface;
    Time lastLeftPress = 0;
    bool hadLeftPress = false;
};

// The menu the user is in: a popup tracked for a caller that waits, or a menu of a window's
// menu bar (barItem >= 0) or its system menu (barItem -1).
struct tMenuSession
{
    WindowId owner = 0;
    int barItem = -2;
    // Tells the menus apart, for work that waited for the owner.
    std::uint64_t serial = 0;
    // The owner hears of sub-menus as they open.
    bool notify = true;
    std::promise<unsigned>* result = nullptr;
    std::vector<std::unique_ptr<tMenuLevel>> levels;
    bool active() const { return !levels.empty(); }
};

class X11Backend final : public DisplayBackend
{
public:
    X11Backend(Display* display);
    ~X11Backend() override;

    const char* name() const override { return "x11"; }
    std::int64_t now() override { return monotonicNow(); }
    bool isVirtualClock() const override { return false; }
    void advanceTo(std::int64_t) override {}

    void createSurface(WindowId window, int width, int height) override;
    void resizeSurface(WindowId window, int width, int height) override;
    void destroySurface(WindowId window) override;
    Framebuffer* surface(WindowId window) override;
    std::recursive_mutex& surfaceLock() override { return m_lock; }
    void present(WindowId window, const tRect& area) override;

    std::vector<tMonitor> monitors() override;
    tDesktop desktop() override;
    const KeyboardLayout& keyboardLayout() override { return m_keymap->layout(); }
    int shellExecute(const tShellRequest& request) override;

    void placeWindow(WindowId window, const tWindowFrame& frame) override;
    void setCapture(WindowId window) override;
    void activate(WindowId window) override;
    void setCursorShape(unsigned shape) override;
    void keyMenu(WindowId window, char16_t character) override;
    unsigned trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y) override;
    bool trayIcon(eTrayAction action, const tTrayIcon& icon) override;
    std::vector<int> eventDescriptors() override;
    void dispatchEvents() override;

private:
    // Holds the lock for calls that talk to the server. A reply such a call waited for may have
    // brought events into Xlib's queue, where the connection's descriptor no longer shows them;
    // the threads waiting on the display are then woken to dispatch them.
    class Guard
    {
    public:
        explicit Guard(X11Backend& backend) : m_backend(backend), m_hold(backend.m_lock) {}
        ~Guard()
        {
            if (XEventsQueued(m_backend.m_display, QueuedAlready) > 0)
                m_backend.wake();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        X11Backend& m_backend;
        std::lock_guard<std::recursive_mutex> m_hold;
    };

    void wake();
    void handle(XEvent& event, std::vector<std::function<void()>>& reports);
    void handleButton(const XButtonEvent& event, bool down,
                      std::vector<std::function<void()>>& reports);
    void handleMotion(const XMotionEvent& event, std::vector<std::function<void()>>& reports);
    void handleKey(XKeyEvent& event, bool down, std::vector<std::function<void()>>& reports);
    // Popup menus; the lock is held.
    void startMenu(WindowId owner, int barItem, std::vector<tMenuEntry> items, int x, int y,
                   std::promise<unsigned>* result);
    void openMenuLevel(std::vector<tMenuEntry> items, int x, int y);
    // Opens the sub-menu of a level's item beside it, once the owner has heard of it.
    void openSubMenuLevel(std::size_t at, int item, std::vector<std::function<void()>>& reports);
    void closeMenuLevels(std::size_t keep);
    void paintMenuLevel(tMenuLevel& level);
    void finishMenu(unsigned commandId, std::vector<std::function<void()>>& reports);
    bool handleMenuEvent(XEvent& event, std::vector<std::function<void()>>& reports);
    // Opens a menu of the window's bar (or its system menu, -1) below the given root point;
    // opened from the keyboard, its first item is lit.
    void openWindowMenu(WindowId top, int barItem, int x, int y,
                        std::vector<std::function<void()>>& reports, bool byKeyboard = false);
    // Opens the menu of the bar's item below it.
    void openBarMenu(WindowId top, int barItem, std::vector<std::function<void()>>& reports,
                     bool byKeyboard);
    // The keyboard on the menu bar (Alt alone or F10): the lit item, or none.
    void startBarMode(WindowId top, int item);
    void endBarMode();
    bool handleBarModeKey(const XKeyEvent& event, bool down,
                          std::vector<std::function<void()>>& reports);
    // The bar's item whose underlined letter is the character; -1 for none.
    int barItemOfMnemonic(WindowId top, char16_t character) const;

    // The lock is held in all of these.
    WindowId topOf(WindowId window) const;
    WindowId windowOfX(Window xwindow) const;
    // The client origin of a window in its top-level window's coordinates.
    bool originInTop(WindowId window, int& x, int& y) const;
    // The deepest visible window at a point of a top-level window, and the point in its client.
    WindowId windowAt(WindowId top, int x, int y, int& clientX, int& clientY) const;
    void ensureXWindow(WindowId window, tRecord& record);
    void updateProperties(tRecord& record);
    void compose(WindowId top, const tRect& area);
    void composeChildren(WindowId parent, int originX, int originY, const tRect& clip,
                         tPixels& pixels);
    void show(WindowId top, const tRect& area);
    void repaintFrame(WindowId top);

    Display* m_display;
    int m_screen;
    Window m_root;
    int m_wakeFd = -1;
    int m_randrEvent = -1;
    int m_xkbEvent = -1;
    std::unique_ptr<X11Keymap> m_keymap;
    bool m_shm = false;
    GC m_gc = nullptr;
    Visual* m_alphaVisual = nullptr;
    std::map<std::string, Atom> m_atoms;
    Atom atom(const char* name);

    std::recursive_mutex m_lock;
    std::map<WindowId, Framebuffer> m_framebuffers;
    std::map<WindowId, tRecord> m_records;
    FramePainter m_painter;
    tFrameDrag m_drag;
    WindowId m_capture = 0;
    // Reports that arose outside the reading of events; the next dispatch gives them.
    std::vector<std::function<void()>> m_pending;
    // The server took the pointer from the capture window (its grab ended, or another client
    // holds the pointer); the lock is held.
    void loseCapture();
    Cursor m_cursor = 0;
    WindowId m_pointerTop = 0;
    tMenuSession m_menu;
    // The window whose menu bar the keyboard is on (0: none) and its lit item.
    WindowId m_barWindow = 0;
    int m_barItem = -1;
    std::uint64_t m_menuSerial = 0;
    std::vector<tTrayRecord> m_trayIcons;
    void paintTrayIcon(tTrayRecord& record);
    bool handleTrayEvent(XEvent& event, std::vector<std::function<void()>>& reports);
};

X11Backend::X11Backend(Display* display)
    : m_display(display), m_screen(DefaultScreen(display)), m_root(RootWindow(display, m_screen))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    int event = 0, error = 0, opcode = 0;
    if (XQueryExtension(display, "MIT-SHM", &opcode, &event, &error) && XShmQueryExtension(display))
    {
        g_shmOpcode = opcode;
        // Shared memory works only with a server on this machine.
        const char* name = DisplayString(display);
        m_shm = name && name[0] == ':';
    }
    if (XRRQueryExtension(display, &event, &error))
    {
        m_randrEvent = event;
        XRRSelectInput(display, m_root, RRScreenChangeNotifyMask);
    }
    XVisualInfo info{};
    if (XMatchVisualInfo(display, m_screen, 32, TrueColor, &info))
        m_alphaVisual = info.visual;
    m_gc = XCreateGC(display, m_root, 0, nullptr);
    int xkbOpcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(display, &xkbOpcode, &event, &error, &xkbMajor, &xkbMinor))
    {
        m_xkbEvent = event;
        // A new keymap, a changed one, or another group of it: the layout is read again.
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask,
                              XkbGroupStateMask);
    }
    m_keymap = std::make_unique<X11Keymap>(display);
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    XFlush(display);
}

X11Backend::~X11Backend()
{
    if (m_wakeFd >= 0)
        close(m_wakeFd);
}

Atom X11Backend::atom(const char* name)
{
    const auto it = m_atoms.find(name);
    if (it != m_atoms.end())
        return it->second;
    const Atom made = XInternAtom(m_display, name, False);
    m_atoms.emplace(name, made);
    return made;
}

void X11Backend::wake()
{
    const std::uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!write(m_wakeFd, &one, sizeof one);
}

// ---- surfaces and windows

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
    const bool child = it->second.frame.parent != 0;
    m_records.erase(it);
    if (child && top && top != window)
    {
        compose(top, tRect{0, 0, 1 << 15, 1 << 15});
        show(top, tRect{0, 0, 1 << 15, 1 << 15});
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
    const int width = std::max(frame.rect.width(), 1);
    const int height = std::max(frame.rect.height(), 1);
    record.xwindow =
        XCreateWindow(m_display, m_root, frame.rect.left, frame.rect.top, unsigned(width),
                      unsigned(height), 0, depth, InputOutput, visual, mask, &attributes);
    record.shownRect = frame.rect;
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
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition;
    hints.x = frame.rect.left;
    hints.y = frame.rect.top;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(m_display, record.xwindow, &hints);
    XClassHint classHint{const_cast<char*>("qorx4"), const_cast<char*>("Qorx4")};
    XSetClassHint(m_display, record.xwindow, &classHint);
    const long pid = getpid();
    XChangeProperty(m_display, record.xwindow, atom("_NET_WM_PID"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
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
    Window owner = 0;
    if (const auto it = m_records.find(record.frame.owner); it != m_records.end())
        owner = it->second.xwindow;
    if (owner)
    {
        XSetTransientForHint(m_display, record.xwindow, owner);
        const Atom dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        XChangeProperty(m_display, record.xwindow, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    }
}

void X11Backend::placeWindow(WindowId window, const tWindowFrame& frame)
{
    Guard guard(*this);
    if (!m_framebuffers.count(window))
        return;
    tRecord& record = m_records[window];
    const bool wasPlaced = record.placed;
    record.frame = frame;
    record.placed = true;
    if (frame.parent)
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
    if (!wasPlaced || !(record.shownRect == frame.rect))
    {
        if (!frame.minimized)
        {
            record.configureSerial = NextRequest(m_display);
            XMoveResizeWindow(m_display, record.xwindow, frame.rect.left, frame.rect.top,
                              unsigned(std::max(frame.rect.width(), 1)),
                              unsigned(std::max(frame.rect.height(), 1)));
            record.shownRect = frame.rect;
        }
    }
    record.surface->resize(frame.rect.width(), frame.rect.height());
    compose(window, tRect{0, 0, frame.rect.width(), frame.rect.height()});
    if (frame.minimized && record.mapped)
    {
        XUnmapWindow(m_display, record.xwindow);
        record.mapped = false;
    }
    else if (!frame.minimized && !record.mapped)
    {
        XMapRaised(m_display, record.xwindow);
        record.mapped = true;
        // An owned window with a caption (a dialog) takes the keyboard when it appears, as a
        // window manager would give it; without one nothing else would.
        if (frame.owner && frame.caption)
            XSetInputFocus(m_display, record.xwindow, RevertToParent, CurrentTime);
    }
    show(window, tRect{0, 0, frame.rect.width(), frame.rect.height()});
    XFlush(m_display);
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
    if (!(region.intersected(frame.client) == region))
        m_painter.paint(pixels, frame, record.state);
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
    const tWindowFrame& frame = m_records[top].frame;
    const tRect whole{0, 0, frame.rect.width(), frame.rect.height()};
    compose(top, whole);
    show(top, whole);
}

// ---- desktop

std::vector<tMonitor> X11Backend::monitors()
{
    std::vector<tMonitor> result;
    tRect work{0, 0, DisplayWidth(m_display, m_screen), DisplayHeight(m_display, m_screen)};
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, m_root, atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count >= 4)
        {
            const long* values = reinterpret_cast<const long*>(data);
            work = tRect{int(values[0]), int(values[1]), int(values[0] + values[2]),
                         int(values[1] + values[3])};
        }
        if (data)
            XFree(data);
    }
    int count = 0;
    if (m_randrEvent >= 0)
    {
        if (XRRMonitorInfo* list = XRRGetMonitors(m_display, m_root, True, &count))
        {
            // The primary monitor comes first, as the platform lists it.
            for (int pass = 0; pass < 2; ++pass)
            {
                for (int i = 0; i < count; ++i)
                {
                    if ((list[i].primary != 0) != (pass == 0))
                        continue;
                    const tRect monitor{list[i].x, list[i].y, list[i].x + list[i].width,
                                        list[i].y + list[i].height};
                    tRect area = monitor.intersected(work);
                    result.push_back(tMonitor{monitor, area.isEmpty() ? monitor : area});
                }
            }
            XRRFreeMonitors(list);
        }
    }
    if (result.empty())
    {
        const tRect screen{0, 0, DisplayWidth(m_display, m_screen),
                           DisplayHeight(m_display, m_screen)};
        const tRect area = screen.intersected(work);
        result.push_back(tMonitor{screen, area.isEmpty() ? screen : area});
    }
    return result;
}

tDesktop X11Backend::desktop()
{
    const std::vector<tMonitor> list = monitors();
    tDesktop desktop;
    desktop.screenWidth = DisplayWidth(m_display, m_screen);
    desktop.screenHeight = DisplayHeight(m_display, m_screen);
    desktop.workArea = list.front().workArea;
    desktop.maximizedWidth = list.front().workArea.width();
    desktop.maximizedHeight = list.front().workArea.height();
    // There is no taskbar to ask.
    desktop.taskbar.reset();
    return desktop;
}

int X11Backend::shellExecute(const tShellRequest& request)
{
    return spawnOpener("xdg-open", shellTarget(request));
}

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
    if (!top || !m_records[top].mapped)
        return;
    const Window xwindow = m_records[top].xwindow;
    XRaiseWindow(m_display, xwindow);
    XSetInputFocus(m_display, xwindow, RevertToParent, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = xwindow;
    message.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2; // from a pager: the user asked for it
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(m_display);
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

unsigned X11Backend::trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y)
{
    std::promise<unsigned> promise;
    std::future<unsigned> choice = promise.get_future();
    {
        Guard guard(*this);
        if (m_menu.active() || menu.items.empty())
            return 0;
        startMenu(owner, -2, menu.items, x, y, &promise);
        m_menu.notify = menu.notify;
    }
    // The caller reads the display until the user chooses or leaves the menu; another thread
    // that waits on the display may read the deciding event first, and wakes this one.
    pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;)
    {
        dispatchEvents();
        if (choice.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return choice.get();
        poll(fds, 2, -1);
    }
}

void X11Backend::startMenu(WindowId owner, int barItem, std::vector<tMenuEntry> items, int x, int y,
                           std::promise<unsigned>* result)
{
    // The menu takes the pointer, and with it the capture.
    loseCapture();
    m_menu = tMenuSession{};
    m_menu.serial = ++m_menuSerial;
    m_menu.owner = owner;
    m_menu.barItem = barItem;
    m_menu.result = result;
    openMenuLevel(std::move(items), x, y);
    tMenuLevel& first = *m_menu.levels.front();
    XGrabPointer(m_display, first.xwindow, True,
                 ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(m_display, first.xwindow, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(m_display);
}

void X11Backend::openMenuLevel(std::vector<tMenuEntry> items, int x, int y)
{
    auto level = std::make_unique<tMenuLevel>();
    level->items = std::move(items);
    level->layout = std::make_unique<MenuLayout>(m_painter, level->items);
    const int width = level->layout->width();
    const int height = level->layout->height();
    // The menu stays on the screen.
    const int screenWidth = DisplayWidth(m_display, m_screen);
    const int screenHeight = DisplayHeight(m_display, m_screen);
    x = std::max(0, std::min(x, screenWidth - width));
    y = std::max(0, std::min(y, screenHeight - height));
    level->rect = tRect{x, y, x + width, y + height};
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

void X11Backend::openSubMenuLevel(std::size_t at, int item,
                                  std::vector<std::function<void()>>& reports)
{
    tMenuLevel& level = *m_menu.levels[at];
    const tMenuEntry& entry = level.items[std::size_t(item)];
    const tRect& r = level.layout->itemRect(item);
    const int x = level.rect.left + r.right - 2, y = level.rect.top + r.top;
    DisplaySink* sink = displaySink();
    if (!m_menu.notify || !sink)
    {
        openMenuLevel(entry.subItems, x, y);
        return;
    }
    // The owner hears of the sub-menu first (WM_INITMENUPOPUP with its handle and the item's
    // position) and may change it; it shows as it is then.
    const WindowId owner = m_menu.owner;
    const std::uintptr_t handle = entry.subMenu;
    const std::uint64_t serial = m_menu.serial;
    reports.push_back(
        [this, sink, owner, handle, item, at, x, y, serial]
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
            openMenuLevel(std::move(model.items), x, y);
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

void X11Backend::openWindowMenu(WindowId top, int barItem, int x, int y,
                                std::vector<std::function<void()>>& reports, bool byKeyboard)
{
    DisplaySink* sink = displaySink();
    // The window hears of the menu first (WM_INITMENUPOPUP) and may change it; the menu shows
    // as it is then.
    reports.push_back(
        [this, sink, top, barItem, x, y, byKeyboard]
        {
            tMenuModel model;
            if (!sink->openMenu(top, barItem, model) || model.items.empty())
                return;
            Guard guard(*this);
            if (m_menu.active() || !m_records.count(top))
                return;
            startMenu(top, barItem, std::move(model.items), x, y, nullptr);
            if (byKeyboard)
            {
                tMenuLevel& level = *m_menu.levels.front();
                for (std::size_t i = 0; i < level.items.size() && level.hovered < 0; ++i)
                {
                    if (!level.items[i].separator)
                        level.hovered = int(i);
                }
                paintMenuLevel(level);
            }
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
    openWindowMenu(top, barItem, record.shownRect.left + r.left, record.shownRect.top + r.bottom,
                   reports, byKeyboard);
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
        if (!top || m_menu.active() || m_records[top].frame.menuBar.empty() ||
            !m_records[top].frame.enabled)
            return;
        if (character)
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

bool X11Backend::handleBarModeKey(const XKeyEvent& event, bool down,
                                  std::vector<std::function<void()>>& reports)
{
    const WindowId top = m_barWindow;
    // Releases belong to the keys pressed before: the window hears of them as ever.
    if (!down)
        return false;
    const KeySym key = m_keymap->symbol(event.keycode, XkbGroupForCoreState(event.state), 0);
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
    case XK_Shift_L:
    case XK_Shift_R:
    case XK_Control_L:
    case XK_Control_R:
        return false;
    default:
        break;
    }
    // Esc, Alt or F10 leave the bar; a letter opens the item it underlines; other keys leave.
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
            return true;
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
            openSubMenuLevel(std::size_t(at), item, reports);
        return true;
    }
    case ButtonPress:
        // A click outside every level closes the menu without a choice.
        if (levelAt(event.xbutton.x_root, event.xbutton.y_root) < 0)
            finishMenu(0, reports);
        return true;
    case ButtonRelease:
    {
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
        if (key == XK_Escape || key == XK_Left)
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
                openSubMenuLevel(m_menu.levels.size() - 1, level.hovered, reports);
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
                    openSubMenuLevel(m_menu.levels.size() - 1, int(i), reports);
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
        paintTrayIcon(*found);
        return true;
    }
    if (found != m_trayIcons.end())
        return false;
    // Without a tray host there is nowhere to show the icon.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(m_screen);
    const Window host = XGetSelectionOwner(m_display, atom(selection.c_str()));
    if (!host)
        return false;
    constexpr int kIconSize = 22;
    tTrayRecord record;
    record.icon = icon;
    XSetWindowAttributes attributes{};
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    attributes.background_pixmap = ParentRelative;
    record.xwindow = XCreateWindow(
        m_display, m_root, 0, 0, kIconSize, kIconSize, 0, DefaultDepth(m_display, m_screen),
        InputOutput, DefaultVisual(m_display, m_screen), CWEventMask | CWBackPixmap, &attributes);
    record.surface = std::make_unique<X11Surface>(m_display, DefaultVisual(m_display, m_screen),
                                                  DefaultDepth(m_display, m_screen), m_shm);
    // XEmbed version 0, mapped.
    const long info[2] = {0, 1};
    const Atom embedInfo = atom("_XEMBED_INFO");
    XChangeProperty(m_display, record.xwindow, embedInfo, embedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    const std::string tip = utf8Of(icon.tip);
    XStoreName(m_display, record.xwindow, tip.c_str());
    XEvent dock{};
    dock.xclient.type = ClientMessage;
    dock.xclient.window = host;
    dock.xclient.message_type = atom("_NET_SYSTEM_TRAY_OPCODE");
    dock.xclient.format = 32;
    dock.xclient.data.l[0] = CurrentTime;
    dock.xclient.data.l[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
    dock.xclient.data.l[2] = long(record.xwindow);
    XSendEvent(m_display, host, False, NoEventMask, &dock);
    XFlush(m_display);
    m_trayIcons.push_back(std::move(record));
    return true;
}

void X11Backend::paintTrayIcon(tTrayRecord& record)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, record.xwindow, &attributes) || attributes.width <= 0 ||
        attributes.height <= 0)
        return;
    const int width = attributes.width, height = attributes.height;
    const int size = std::max(1, std::min(width, height));
    record.surface->resize(width, height);
    tPixels pixels = record.surface->pixels();
    // The tray's own background lies beneath the icon (the window's background is its
    // parent's); it is read back so the icon's clear pixels show it.
    XClearWindow(m_display, record.xwindow);
    XImage* beneath = attributes.map_state == IsViewable
                          ? XGetImage(m_display, record.xwindow, 0, 0, unsigned(width),
                                      unsigned(height), AllPlanes, ZPixmap)
                          : nullptr;
    const Visual* visual = attributes.visual;
    const bool plainMasks = visual && visual->red_mask == 0xFF0000 &&
                            visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const std::uint32_t under = beneath && plainMasks
                                            ? std::uint32_t(XGetPixel(beneath, x, y)) & 0xFFFFFF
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
    auto found = std::find_if(m_trayIcons.begin(), m_trayIcons.end(),
                              [window](const tTrayRecord& r) { return r.xwindow == window; });
    if (found == m_trayIcons.end())
        return false;
    tTrayRecord& record = *found;
    switch (event.type)
    {
    case Expose:
    case ConfigureNotify:
    case MapNotify:
        paintTrayIcon(record);
        break;
    case DestroyNotify:
        // The tray host went and took the icon's window with it.
        m_trayIcons.erase(found);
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

// ---- reading the connection

std::vector<int> X11Backend::eventDescriptors()
{
    return {ConnectionNumber(m_display), m_wakeFd};
}

void X11Backend::dispatchEvents()
{
    std::uint64_t count = 0;
    (void)!read(m_wakeFd, &count, sizeof count);
    // Each event's reports reach the stand-in before the next event is read, with no lock of
    // the backend held (it may draw at once): a key that opens a menu has opened it when the
    // next key comes.
    for (bool first = true;; first = false)
    {
        std::vector<std::function<void()>> reports;
        {
            std::lock_guard guard(m_lock);
            if (first)
                reports.swap(m_pending);
            if (reports.empty())
            {
                if (XPending(m_display) <= 0)
                    break;
                XEvent event{};
                XNextEvent(m_display, &event);
                handle(event, reports);
            }
        }
        for (const auto& report : reports)
            report();
    }
}

void X11Backend::handle(XEvent& event, std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
    if (!sink)
        return;
    if (m_menu.active() && handleMenuEvent(event, reports))
        return;
    if (!m_trayIcons.empty() && handleTrayEvent(event, reports))
        return;
    if (m_xkbEvent >= 0 && event.type == m_xkbEvent)
    {
        const auto& xkb = reinterpret_cast<const XkbAnyEvent&>(event);
        if (xkb.xkb_type == XkbMapNotify)
            XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
        const bool relevant = xkb.xkb_type == XkbMapNotify ||
                              xkb.xkb_type == XkbNewKeyboardNotify ||
                              xkb.xkb_type == XkbStateNotify;
        if (relevant && m_keymap->refresh())
            reports.push_back([sink] { sink->keyboardLayoutChanged(); });
        return;
    }
    if (m_randrEvent >= 0 && event.type == m_randrEvent + RRScreenChangeNotify)
    {
        XRRUpdateConfiguration(&event);
        reports.push_back([sink] { sink->displayChanged(); });
        return;
    }
    switch (event.type)
    {
    case Expose:
    {
        const WindowId top = windowOfX(event.xexpose.window);
        if (top)
            show(top, tRect{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                            event.xexpose.y + event.xexpose.height});
        break;
    }
    case ConfigureNotify:
    {
        const WindowId top = windowOfX(event.xconfigure.window);
        if (!top || m_drag.window == top)
            break;
        tRecord& record = m_records[top];
        // Our own earlier moves and sizes come back after the newer ones we made: taken as a
        // window manager's, they would size the window back and forth for ever.
        if (event.xconfigure.serial < record.configureSerial)
            break;
        int x = event.xconfigure.x, y = event.xconfigure.y;
        if (!event.xconfigure.send_event)
        {
            Window child = 0;
            XTranslateCoordinates(m_display, record.xwindow, m_root, 0, 0, &x, &y, &child);
        }
        const tRect rect{x, y, x + event.xconfigure.width, y + event.xconfigure.height};
        if (rect == record.shownRect || !record.mapped)
            break;
        // The window manager moved or sized the window.
        record.shownRect = rect;
        reports.push_back([sink, top, rect] { sink->framePlaced(top, rect); });
        break;
    }
    case ClientMessage:
    {
        const WindowId top = windowOfX(event.xclient.window);
        if (top && event.xclient.message_type == atom("WM_PROTOCOLS") &&
            Atom(event.xclient.data.l[0]) == atom("WM_DELETE_WINDOW"))
            reports.push_back([sink, top] { sink->closeRequest(top); });
        break;
    }
    case FocusIn:
    case FocusOut:
    {
        const WindowId top = windowOfX(event.xfocus.window);
        // A grab of the process's own menus moves the focus for a while; that is no change of
        // the active window.
        if (!top || event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior ||
            event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab)
            break;
        const bool active = event.type == FocusIn;
        if (!active && m_barWindow == top)
            endBarMode();
        tRecord& record = m_records[top];
        if (record.state.active == active)
            break;
        record.state.active = active;
        repaintFrame(top);
        reports.push_back([sink, top, active] { sink->activated(top, active); });
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        handleButton(event.xbutton, event.type == ButtonPress, reports);
        break;
    case MotionNotify:
        handleMotion(event.xmotion, reports);
        break;
    case LeaveNotify:
    {
        const WindowId top = windowOfX(event.xcrossing.window);
        // Entering a child window of the process is no leave.
        if (top && event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
            reports.push_back([sink, top] { sink->mouseLeave(top); });
        break;
    }
    case KeyPress:
    case KeyRelease:
        handleKey(event.xkey, event.type == KeyPress, reports);
        break;
    case UnmapNotify:
        // The grab of the capture ends with its window leaving the screen.
        if (const WindowId top = windowOfX(event.xunmap.window); top && top == topOf(m_capture))
            loseCapture();
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard && m_keymap->refresh())
            reports.push_back([sink] { sink->keyboardLayoutChanged(); });
        break;
    default:
        break;
    }
}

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
    // may be none); popups without a frame take no keyboard.
    if (down && !record.state.active && frame.enabled && !(frame.popup && !frame.caption) &&
        record.mapped)
        XSetInputFocus(m_display, record.xwindow, RevertToParent, event.time);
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
                reports.push_back([sink, top, r = drag.rect] { sink->framePlaced(top, r); });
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
            command = kScMinimize;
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
        openWindowMenu(top, part == eFramePart::menuBar ? item : -1, record.shownRect.left + r.left,
                       record.shownRect.top + r.bottom, reports);
        return;
    }
    if (part == eFramePart::caption || part >= eFramePart::left || part == eFramePart::closeBox ||
        part == eFramePart::minimizeBox || part == eFramePart::maximizeBox)
    {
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
            record.configureSerial = NextRequest(m_display);
            XMoveWindow(m_display, record.xwindow, r.left, r.top);
            XFlush(m_display);
        }
        return;
    }
    const tWindowFrame& frame = record.frame;
    if (!m_capture && !inside(frame.client, event.x, event.y))
        return;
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

void X11Backend::handleKey(XKeyEvent& event, bool down, std::vector<std::function<void()>>& reports)
{
    DisplaySink* sink = displaySink();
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
} // namespace

std::unique_ptr<DisplayBackend> openX11Backend()
{
    static bool threadsReady = XInitThreads() != 0;
    if (!threadsReady)
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    XSetErrorHandler(&logXError);
    return std::make_unique<X11Backend>(display);
}
} // namespace qxui::x11
