// The X11 backend's connection: opening the display, the extensions it uses, what it says of
// the screen, and the reading of its events, handed to the part of the backend they concern.
#include "X11Backend.h"
#include "X11BackendImpl.h"

#include "ui/DesktopOpener.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qxui::x11
{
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

namespace
{
int g_shmOpcode = -1;

// Said when the connection breaks; written when the display opens, so that nothing is made then.
char g_lostMessage[256] = "X11: the connection to the display was lost; the program ends\n";

// The server went away (killed, or the connection broke). Nothing of the process may run on:
// every window, menu and style object still standing belongs to a connection that is gone, and
// the static destructors an ordinary exit runs would tear them down against it. The process ends
// here at once, as a failure, and never returns to Xlib.
[[noreturn]] int endOnLostDisplay(Display*)
{
    (void)!write(STDERR_FILENO, g_lostMessage, std::strlen(g_lostMessage));
    _exit(kDisplayLostStatus);
}

// The first request of the innermost error trap (0: none), and whether one of its requests
// failed.
std::atomic<unsigned long> g_trapFirst{0};
std::atomic<bool> g_trapFailed{false};

// A lost tray host or a window destroyed meanwhile must not end the process: errors are logged.
int logXError(Display* display, XErrorEvent* error)
{
    if (g_shmOpcode >= 0 && error->request_code == g_shmOpcode)
        noteShmAttachError();
    const unsigned long trapped = g_trapFirst;
    if (trapped && error->serial >= trapped)
    {
        g_trapFailed = true;
        return 0;
    }
    char text[160] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "X11: %s (request %d.%d, resource 0x%lx)\n", text,
                 int(error->request_code), int(error->minor_code), error->resourceid);
    return 0;
}
} // namespace

ErrorTrap::ErrorTrap(Display* display)
    : m_display(display), m_outer(g_trapFirst), m_outerFailed(g_trapFailed)
{
    g_trapFirst = NextRequest(display);
    g_trapFailed = false;
}

ErrorTrap::~ErrorTrap()
{
    // The answers come now, while the trap still takes their errors.
    XSync(m_display, False);
    g_trapFailed = m_outerFailed || (m_outer && g_trapFailed);
    g_trapFirst = m_outer;
}

bool ErrorTrap::failed()
{
    XSync(m_display, False);
    return g_trapFailed;
}

X11Backend::X11Backend(Display* display)
    : m_display(display), m_screen(DefaultScreen(display)), m_root(RootWindow(display, m_screen))
{
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_answerTimerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_eventFds[0] = ConnectionNumber(m_display);
    m_eventFds[1] = m_wakeFd;
    m_eventFds[2] = m_answerTimerFd;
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
    // A tray host that starts later announces itself to the root window's structure listeners;
    // a window manager that starts names its check window in the root's properties.
    XSelectInput(display, m_root, StructureNotifyMask | PropertyChangeMask);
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
    if (m_answerTimerFd >= 0)
        close(m_answerTimerFd);
}

void X11Backend::armAnswerTimer()
{
    if (m_answerTimerFd < 0)
        return;
    std::int64_t due = 0;
    const auto earliest = [&due](bool awaited, std::int64_t when)
    {
        if (awaited && (!due || when < due))
            due = when;
    };
    for (const tTrayRecord& record : m_trayIcons)
        earliest(record.awaitingHost, record.answerDue);
    for (const auto& [id, record] : m_records)
    {
        earliest(record.asked != eWmAsk::none, record.answerDue);
    }
    // The clock counts 100 ns units on the monotonic clock; an all-zero time disarms.
    itimerspec when{};
    if (due)
    {
        when.it_value.tv_sec = time_t(due / 10000000);
        when.it_value.tv_nsec = long(due % 10000000) * 100;
        if (!when.it_value.tv_sec && !when.it_value.tv_nsec)
            when.it_value.tv_nsec = 1;
    }
    timerfd_settime(m_answerTimerFd, TFD_TIMER_ABSTIME, &when, nullptr);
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

// ---- desktop

std::vector<tMonitor> X11Backend::monitors()
{
    Guard guard(*this);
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
    Guard guard(*this);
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

// ---- reading the connection

std::span<const int> X11Backend::eventDescriptors()
{
    return m_eventFds;
}

void X11Backend::dispatchEvents()
{
    std::uint64_t count = 0;
    (void)!read(m_wakeFd, &count, sizeof count);
    (void)!read(m_answerTimerFd, &count, sizeof count);
    // Each event's reports reach the stand-in before the next event is read, with no lock of
    // the backend held (it may draw at once): a key that opens a menu has opened it when the
    // next key comes. Once the events waiting have been handled, each window whose events said
    // so is reconciled with its manager.
    for (bool first = true;; first = false)
    {
        std::vector<std::function<void()>> reports;
        {
            std::lock_guard guard(m_lock);
            if (first)
            {
                reports.swap(m_pending);
                settleTrayAnswers();
            }
            if (reports.empty() && XPending(m_display) > 0)
            {
                XEvent event{};
                XNextEvent(m_display, &event);
                handle(event, reports);
            }
            else if (reports.empty())
            {
                // The events that came together are handled: each window and tray icon they
                // concern is judged once.
                reconcileWindows(reports);
                reportTrayChanges(reports);
                XFlush(m_display);
                if (reports.empty() && XPending(m_display) <= 0)
                    break;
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
    if (handleWindowManagerEvent(event))
        return;
    switch (event.type)
    {
    case Expose:
    {
        const WindowId top = windowOfX(event.xexpose.window);
        if (top)
            show(top, tRect{event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                            event.xexpose.y + event.xexpose.height});
        focusOnceShown(top);
        break;
    }
    case ConfigureNotify:
    {
        // The window's place is read once the events waiting are handled; a ConfigureNotify from
        // the request on answers a place asked of the manager (a refusal too).
        const WindowId top = windowOfX(event.xconfigure.window);
        if (!top)
            break;
        tRecord& record = m_records[top];
        if (!windowManagerRuns())
        {
            followOthersPlace(top, record, event.xconfigure, reports);
            break;
        }
        if (record.asked == eWmAsk::place && event.xconfigure.serial >= record.askedSerial)
            record.configured = true;
        markDirty(top);
        break;
    }
    case PropertyNotify:
    {
        const WindowId top = windowOfX(event.xproperty.window);
        if (top && (event.xproperty.atom == atom("_NET_WM_STATE") ||
                    event.xproperty.atom == atom("WM_STATE")))
            markDirty(top);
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
        // The keyboard taken for a while: another program's grab (a window manager moving the
        // window by Alt+drag, or its Alt+Tab) or one of the process's own menus.
        if (top && event.type == FocusOut && event.xfocus.mode == NotifyGrab)
            reports.push_back([sink] { sink->pressedElsewhere(); });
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
        // The pointer taken away by a grab while over the window: a press another program took
        // for itself (a window manager's Alt+drag), or one of the process's own.
        if (top && event.xcrossing.mode == NotifyGrab)
            reports.push_back([sink] { sink->pressedElsewhere(); });
        // Entering a child window of the process is no leave.
        if (top && event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
            reports.push_back([sink, top] { sink->mouseLeave(top); });
        break;
    }
    case KeyPress:
    case KeyRelease:
        handleKey(event.xkey, event.type == KeyPress, reports);
        break;
    case MapNotify:
    {
        const WindowId top = windowOfX(event.xmap.window);
        if (top)
        {
            focusOnceShown(top);
            markDirty(top);
        }
        break;
    }
    case UnmapNotify:
    {
        // The grab of the capture ends with its window leaving the screen.
        const WindowId top = windowOfX(event.xunmap.window);
        if (top && top == topOf(m_capture))
            loseCapture();
        if (top)
            markDirty(top);
        break;
    }
    case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request == MappingKeyboard && m_keymap->refresh())
            reports.push_back([sink] { sink->keyboardLayoutChanged(); });
        break;
    default:
        break;
    }
}

namespace
{
// Xlib's locks must be set up before any other call of it in the process.
bool xlibThreadsReady()
{
    static const bool ready = XInitThreads() != 0;
    return ready;
}
} // namespace

bool x11DisplayReachable()
{
    if (!xlibThreadsReady())
        return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

std::unique_ptr<DisplayBackend> openX11Backend()
{
    if (!xlibThreadsReady())
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    std::snprintf(g_lostMessage, sizeof g_lostMessage,
                  "X11: the connection to the display \"%s\" was lost; the program ends\n",
                  DisplayString(display));
    XSetErrorHandler(&logXError);
    XSetIOErrorHandler(&endOnLostDisplay);
    return std::make_unique<X11Backend>(display);
}
} // namespace qxui::x11
