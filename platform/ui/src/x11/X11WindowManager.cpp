// The X11 backend and the window manager: whether one runs and what it supports, the states a
// window is taken in with, the changes of state asked of the manager and its answers, and the
// manager's own changes, which the stand-in's windows follow so that the two never disagree.
#include "X11BackendImpl.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace qxui::x11
{
namespace
{
constexpr unsigned kVerticalAxis = 1;
constexpr unsigned kHorizontalAxis = 2;
constexpr unsigned kBothAxes = kVerticalAxis | kHorizontalAxis;
} // namespace

bool X11Backend::readWords(Window xwindow, const char* property, Atom type,
                           std::vector<long>& words)
{
    words.clear();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(m_display, xwindow, atom(property), 0, 1024, False, type,
                                         &actual, &format, &count, &after, &data) == Success &&
                      actual == type && format == 32;
    if (read && data)
    {
        const long* values = reinterpret_cast<const long*>(data);
        words.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return read;
}

const X11Backend::tWindowManager& X11Backend::windowManager()
{
    if (m_wm.known)
        return m_wm;
    m_wm = tWindowManager{};
    m_wm.known = true;
    // The windows asked about are the manager's, each under a trap of its own: one that ended may
    // have left its check window named on the root, gone, while another owns the selection.
    std::vector<long> words;
    const Window check =
        readWords(m_root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, words) && !words.empty()
            ? Window(words.front())
            : 0;
    if (check)
    {
        // Its end is heard of, and so is its naming itself where the manager names it on the
        // root first.
        ErrorTrap trap(m_display);
        XSelectInput(m_display, check, StructureNotifyMask | PropertyChangeMask);
        std::vector<long> own;
        if (readWords(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, own) && !trap.failed())
        {
            m_wm.watched = check;
            m_wm.runs = !own.empty() && Window(own.front()) == check;
        }
    }
    if (m_wm.runs)
    {
        if (readWords(m_root, "_NET_SUPPORTED", XA_ATOM, words))
            m_wm.supported.assign(words.begin(), words.end());
        return m_wm;
    }
    // A manager that speaks no EWMH still owns the screen's manager selection.
    if (const Window owner = XGetSelectionOwner(m_display, atom(wmSelection().c_str())))
    {
        ErrorTrap trap(m_display);
        XSelectInput(m_display, owner, StructureNotifyMask);
        if (!trap.failed())
        {
            m_wm.runs = true;
            m_wm.watched = owner;
        }
    }
    return m_wm;
}

std::string X11Backend::wmSelection() const
{
    return "WM_S" + std::to_string(m_screen);
}

bool X11Backend::wmSupports(const char* name)
{
    const std::vector<Atom>& supported = windowManager().supported;
    return std::find(supported.begin(), supported.end(), atom(name)) != supported.end();
}

bool X11Backend::wmMaximizes()
{
    return windowManagerRuns() && wmSupports("_NET_WM_STATE") &&
           wmSupports("_NET_WM_STATE_MAXIMIZED_VERT") && wmSupports("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11Backend::windowManagerMayHaveChanged(const XEvent& event)
{
    switch (event.type)
    {
    case PropertyNotify:
        // The root names another check window or says what the manager supports, or the check
        // window names itself.
        return (event.xproperty.window == m_root &&
                (event.xproperty.atom == atom("_NET_SUPPORTING_WM_CHECK") ||
                 event.xproperty.atom == atom("_NET_SUPPORTED"))) ||
               (m_wm.watched && event.xproperty.window == m_wm.watched &&
                event.xproperty.atom == atom("_NET_SUPPORTING_WM_CHECK"));
    case DestroyNotify:
        return m_wm.watched && event.xdestroywindow.window == m_wm.watched;
    case ClientMessage:
        return event.xclient.window == m_root && event.xclient.message_type == atom("MANAGER") &&
               Atom(event.xclient.data.l[1]) == atom(wmSelection().c_str());
    default:
        return false;
    }
}

bool X11Backend::handleWindowManagerEvent(const XEvent& event)
{
    if (!windowManagerMayHaveChanged(event))
        return false;
    const tWindowManager before = m_wm;
    m_wm.known = false;
    const tWindowManager& now = windowManager();
    if (before.known && (before.runs != now.runs || before.watched != now.watched ||
                         before.supported != now.supported))
        windowManagerChanged(now.runs && (!before.runs || before.watched != now.watched));
    return true;
}

void X11Backend::windowManagerChanged(bool started)
{
    // The answers awaited from the manager that went will not come; one that starts knows
    // nothing of what the windows were.
    std::vector<WindowId> tops;
    for (auto& [id, record] : m_records)
    {
        if (!record.xwindow || !record.placed || record.frame.parent)
            continue;
        record.asked = eWmRequest::none;
        record.wmAxes = 0;
        record.wmMaximized = false;
        record.rectUnreported = false;
        // A manager that starts takes in the windows on the screen a moment later (after it
        // has said what it supports, at times): what is asked of it about a window before then
        // is lost.
        if (!windowManagerRuns())
            record.placeWhenTaken = record.wmTaken = false;
        else if (started && record.mapped && !record.wmTaken)
            record.placeWhenTaken = true;
        if (!record.placeWhenTaken)
            tops.push_back(id);
    }
    armAnswerTimer();
    m_replacing = true;
    for (const WindowId id : tops)
    {
        const auto it = m_records.find(id);
        if (it != m_records.end())
            placeWindow(id, tWindowFrame(it->second.given));
    }
    m_replacing = false;
}

// WM_HINTS is one property: the state is changed in it, keeping the window group and the rest.
void X11Backend::setInitialState(Window xwindow, int state)
{
    XWMHints* current = XGetWMHints(m_display, xwindow);
    XWMHints none{};
    XWMHints& hints = current ? *current : none;
    hints.flags |= StateHint;
    hints.initial_state = state;
    XSetWMHints(m_display, xwindow, &hints);
    if (current)
        XFree(current);
}

void X11Backend::setInitialWmStates(WindowId window, tRecord& record, bool wmMaximizes)
{
    const tWindowFrame& frame = record.frame;
    std::vector<Atom> states;
    if (wmMaximizes && frame.maximized)
    {
        states.push_back(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        states.push_back(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }
    if (frame.modal && std::any_of(m_records.begin(), m_records.end(),
                                   [&](const auto& entry) { return holds(window, entry.first); }))
        states.push_back(atom("_NET_WM_STATE_MODAL"));
    // An owned window has no button of its own on the task bar, as on the platform.
    if (frame.owner)
        states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    XChangeProperty(m_display, record.xwindow, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
}

unsigned X11Backend::wmMaximizedAxes(Window xwindow)
{
    std::vector<long> states;
    readWords(xwindow, "_NET_WM_STATE", XA_ATOM, states);
    unsigned axes = 0;
    for (const long state : states)
    {
        if (Atom(state) == atom("_NET_WM_STATE_MAXIMIZED_VERT"))
            axes |= kVerticalAxis;
        if (Atom(state) == atom("_NET_WM_STATE_MAXIMIZED_HORZ"))
            axes |= kHorizontalAxis;
    }
    return axes;
}

void X11Backend::askWmMaximized(tRecord& record, bool maximized)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = record.xwindow;
    message.xclient.message_type = atom("_NET_WM_STATE");
    message.xclient.format = 32;
    message.xclient.data.l[0] = maximized ? 1 : 0; // add, remove
    message.xclient.data.l[1] = long(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    message.xclient.data.l[2] = long(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    message.xclient.data.l[3] = 1; // from an application
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    awaitWmAnswer(record, maximized ? eWmRequest::maximize : eWmRequest::restore);
}

void X11Backend::askWmActive(const tRecord& record)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = record.xwindow;
    message.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2; // from a pager: the user asked for it
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
}

void X11Backend::awaitWmAnswer(tRecord& record, eWmRequest request)
{
    record.asked = request;
    record.answerDue = monotonicNow() + kWmAnswerLimit;
    armAnswerTimer();
}

bool X11Backend::followWmState(WindowId top, tRecord& record,
                               std::vector<std::function<void()>>& reports, bool overdue)
{
    const tWindowFrame& frame = record.frame;
    const unsigned axes = wmMaximizedAxes(record.xwindow);
    // A manager that has changed the state again since the event (a maximise and a restore in a
    // row, each one axis at a time) has the events of the change still on their way: the state
    // read now would take the rectangle of the event for the window's in another state. The
    // last of them decides.
    if (!overdue && wmStateChangeQueued(record.xwindow))
        return !frame.minimized;
    const bool maximized = axes == kBothAxes;
    bool changed = maximized != record.wmMaximized;
    record.wmAxes = axes;
    record.wmMaximized = maximized;
    if (record.asked == eWmRequest::maximize || record.asked == eWmRequest::restore)
    {
        const bool wanted = record.asked == eWmRequest::maximize;
        // A manager may change one axis at a time (fluxbox does): the answer is in once both
        // are as asked, or when its time is up.
        if (axes != (wanted ? kBothAxes : 0) && !overdue)
            return !frame.minimized;
        // Done as asked, or answered otherwise (refused, or no answer in time): the window
        // then takes the manager's word.
        record.asked = eWmRequest::none;
        armAnswerTimer();
        changed = changed || maximized != wanted;
        // Restored as asked, the window is at its own normal place, which a manager may have
        // left on one axis (fluxbox restores the width and keeps the height at times).
        if (!maximized && !wanted && !frame.maximized && !frame.minimized &&
            !(record.shownRect == frame.rect))
            moveResize(record, frame.rect);
    }
    if (frame.minimized || maximized == frame.maximized)
        return false;
    if (changed)
    {
        // The window manager's maximise or restore (its keys, its menu, a pager), or its word
        // against the window's: the window goes the way its caption's box takes it, then takes
        // the rectangle the manager gave it (which may have come first, taken for a move of the
        // normal window).
        DisplaySink* sink = displaySink();
        // The maximise's rectangles that came first are not the normal window's.
        record.placedDue = 0;
        const unsigned command = maximized ? kScMaximize : kScRestore;
        reports.push_back([sink, top, command] { sink->managerCommand(top, command); });
        if (maximized)
            record.rectUnreported = true;
    }
    return true;
}

void X11Backend::reportWmRect(WindowId top, tRecord& record,
                              std::vector<std::function<void()>>& reports)
{
    // Maximised by the manager, the window takes the rectangle it gave meanwhile; restored, it
    // has gone back to its own normal place.
    if (!record.rectUnreported || record.wmMaximized != record.frame.maximized ||
        record.frame.minimized)
        return;
    record.rectUnreported = false;
    if (!record.wmMaximized)
        return;
    DisplaySink* sink = displaySink();
    reports.push_back([sink, top, r = windowRectOf(record, record.shownRect)]
                      { sink->framePlaced(top, r); });
}

void X11Backend::followWmIconic(WindowId top, tRecord& record,
                                std::vector<std::function<void()>>& reports)
{
    std::vector<long> words;
    readWords(record.xwindow, "WM_STATE", atom("WM_STATE"), words);
    record.wmState = words.empty() ? 0 : words.front();
    if (record.wmState != IconicState)
        return;
    if (record.asked == eWmRequest::iconify)
    {
        record.asked = eWmRequest::none;
        armAnswerTimer();
    }
    if (!record.mapped || record.frame.minimized)
        return;
    // The manager minimised the window itself (its task bar, its keys, a pager): the window is
    // minimised, and comes back as a minimised window does.
    record.mapped = false;
    record.iconic = true;
    record.minimizedByManager = true;
    DisplaySink* sink = displaySink();
    reports.push_back([sink, top] { sink->managerCommand(top, kScMinimize); });
}

void X11Backend::takeOverdueAnswers(std::vector<std::function<void()>>& reports)
{
    const std::int64_t now = monotonicNow();
    for (auto& [id, record] : m_records)
    {
        // The manager moved or sized the normal window and said nothing more: the user did.
        if (record.placedDue && record.placedDue <= now)
        {
            record.placedDue = 0;
            if (record.xwindow && !record.frame.maximized && !record.frame.minimized &&
                !followWmState(id, record, reports) && !(record.shownRect == record.frame.rect))
            {
                DisplaySink* sink = displaySink();
                reports.push_back([sink, id, r = windowRectOf(record, record.shownRect)]
                                  { sink->framePlaced(id, r); });
            }
        }
        if (record.asked == eWmRequest::none || record.answerDue > now || !record.xwindow)
            continue;
        if (record.asked != eWmRequest::iconify)
        {
            followWmState(id, record, reports, true);
            reportWmRect(id, record, reports);
            continue;
        }
        record.asked = eWmRequest::none;
        // The manager left the window on the screen: it is not minimised after all.
        if (!record.mapped && record.frame.minimized && viewable(record.xwindow))
        {
            record.mapped = true;
            record.iconic = false;
            record.minimizedByManager = false;
            DisplaySink* sink = displaySink();
            reports.push_back([sink, id] { sink->managerCommand(id, kScRestore); });
        }
    }
    armAnswerTimer();
}

tRect X11Backend::windowRectOf(const tRecord& record, const tRect& shown)
{
    if (!record.wmMaximized)
        return shown;
    const int border = record.border;
    return tRect{shown.left - border, shown.top - border, shown.right + border,
                 shown.bottom + border};
}

namespace
{
struct tStateLook
{
    Window window;
    Atom state;
    bool found;
};

// Looks at each queued event and takes none.
Bool seeStateChange(Display*, XEvent* event, XPointer argument)
{
    tStateLook& look = *reinterpret_cast<tStateLook*>(argument);
    if (event->type == PropertyNotify && event->xproperty.window == look.window &&
        event->xproperty.atom == look.state)
        look.found = true;
    return False;
}
} // namespace

bool X11Backend::wmStateChangeQueued(Window xwindow)
{
    // The state was read by a round trip: every event sent before its answer is queued now.
    tStateLook look{xwindow, atom("_NET_WM_STATE"), false};
    XEvent unused{};
    XCheckIfEvent(m_display, &unused, seeStateChange, reinterpret_cast<XPointer>(&look));
    return look.found;
}

bool X11Backend::viewable(Window xwindow)
{
    XWindowAttributes attributes{};
    return xwindow && XGetWindowAttributes(m_display, xwindow, &attributes) &&
           attributes.map_state == IsViewable;
}
} // namespace qxui::x11
