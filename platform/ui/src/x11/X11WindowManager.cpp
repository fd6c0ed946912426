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
    // nothing of the windows but what they show and say of themselves, and is asked for the
    // state the program wants once it has taken each in.
    (void)started;
    const bool runs = windowManagerRuns();
    std::vector<WindowId> tops;
    for (auto& [id, record] : m_records)
    {
        if (!record.xwindow || !record.placed || record.given.parent)
            continue;
        record.wm = tWmWord{};
        record.asked = eWmAsk::none;
        record.statesReported.clear();
        record.rectsReported.clear();
        record.refused.clear();
        record.rectReported = tRect{};
        record.maximizedRect = tRect{};
        record.stateToAsk = runs;
        record.placeToAsk = record.sizeToAsk = false;
        if (runs && record.mapped)
            awaitWmAnswer(record, eWmAsk::adopt);
        // What the manager that went left showing (a killed one leaves every window mapped), and
        // where: the window is placed again.
        if (!runs)
        {
            record.mapped = viewable(record.xwindow);
            record.shownRect = tRect{};
            // The state the manager that went gave the window says nothing now; left, it would
            // tell the next manager (and the window) of a state that no longer shows.
            XDeleteProperty(m_display, record.xwindow, atom("WM_STATE"));
        }
        tops.push_back(id);
    }
    armAnswerTimer();
    for (const WindowId id : tops)
    {
        const auto it = m_records.find(id);
        if (it != m_records.end())
            placeWindow(id, tWindowFrame(it->second.given));
    }
}

// WM_HINTS is one property: the state is changed in it, keeping the window group and the rest.
void X11Backend::setInitialState(Window xwindow, int state)
{
    XWMHints* current = XGetWMHints(m_display, xwindow);
    XWMHints none{};
    XWMHints& hints = current ? *current : none;
    const bool same = (hints.flags & StateHint) && hints.initial_state == state;
    hints.flags |= StateHint;
    hints.initial_state = state;
    if (!same)
        XSetWMHints(m_display, xwindow, &hints);
    if (current)
        XFree(current);
}

void X11Backend::publishState(WindowId window, tRecord& record)
{
    const tWindowFrame& given = record.given;
    if (given.popup && !given.caption)
        return;
    const eShowState wish = showStateOf(given);
    setInitialState(record.xwindow, wish == eShowState::minimized ? IconicState : NormalState);
    // The normal rectangle, whatever shows now (a bar, a minimised window's far-away place, a
    // maximised frame); a window that cannot be sized has that one size while it is normal.
    const tRect normal = normalRectOf(given);
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = normal.left;
    hints.y = normal.top;
    hints.width = std::max(normal.width(), 1);
    hints.height = std::max(normal.height(), 1);
    if (!given.sizable && given.caption && wish != eShowState::maximized)
    {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = hints.width;
        hints.min_height = hints.max_height = hints.height;
    }
    XSizeHints shown{};
    long supplied = 0;
    const bool same = XGetWMNormalHints(m_display, record.xwindow, &shown, &supplied) &&
                      shown.flags == hints.flags && shown.x == hints.x && shown.y == hints.y &&
                      shown.width == hints.width && shown.height == hints.height &&
                      shown.min_width == hints.min_width && shown.max_width == hints.max_width &&
                      shown.min_height == hints.min_height && shown.max_height == hints.max_height;
    if (!same)
        XSetWMNormalHints(m_display, record.xwindow, &hints);
    // _NET_WM_STATE is the manager's while it holds the window; before then, or with none, the
    // window says how it is to be taken in: maximised, modal where a box holds a window, off the
    // task bar where owned.
    if (record.mapped && windowManagerRuns())
        return;
    std::vector<Atom> states;
    if (wish == eShowState::maximized)
    {
        states.push_back(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        states.push_back(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }
    if (given.modal && std::any_of(m_records.begin(), m_records.end(),
                                   [&](const auto& entry) { return holds(window, entry.first); }))
        states.push_back(atom("_NET_WM_STATE_MODAL"));
    // An owned window has no button of its own on the task bar, as on the platform.
    if (given.owner)
        states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
    std::vector<long> current;
    readWords(record.xwindow, "_NET_WM_STATE", XA_ATOM, current);
    if (std::vector<long>(states.begin(), states.end()) != current)
        XChangeProperty(m_display, record.xwindow, atom("_NET_WM_STATE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                        int(states.size()));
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

void X11Backend::markDirty(WindowId top)
{
    const auto it = m_records.find(top);
    if (it != m_records.end() && it->second.xwindow && !it->second.given.parent)
        it->second.dirty = true;
}

void X11Backend::reconcileWindows(std::vector<std::function<void()>>& reports)
{
    const std::int64_t now = monotonicNow();
    std::vector<WindowId> due;
    for (const auto& [id, record] : m_records)
    {
        if (record.dirty || (record.asked != eWmAsk::none && record.answerDue <= now))
            due.push_back(id);
    }
    for (const WindowId id : due)
    {
        const auto it = m_records.find(id);
        if (it != m_records.end())
            reconcile(id, it->second, reports);
    }
    if (!due.empty())
        armAnswerTimer();
}

void X11Backend::readWmWord(tRecord& record)
{
    std::vector<long> words;
    record.wm.wmState =
        readWords(record.xwindow, "WM_STATE", atom("WM_STATE"), words) && !words.empty()
            ? words.front()
            : 0;
    record.wm.axes = 0;
    readWords(record.xwindow, "_NET_WM_STATE", XA_ATOM, words);
    for (const long state : words)
    {
        if (Atom(state) == atom("_NET_WM_STATE_MAXIMIZED_VERT"))
            record.wm.axes |= kVerticalAxis;
        if (Atom(state) == atom("_NET_WM_STATE_MAXIMIZED_HORZ"))
            record.wm.axes |= kHorizontalAxis;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, record.xwindow, &attributes))
        return;
    record.wm.viewable = attributes.map_state == IsViewable;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, record.xwindow, m_root, 0, 0, &x, &y, &child);
    record.wm.rect = tRect{x, y, x + attributes.width, y + attributes.height};
    record.shownRect = record.wm.rect;
}

eShowState X11Backend::wmShowState(const tRecord& record)
{
    if (record.wm.wmState == IconicState)
        return eShowState::minimized;
    // A manager that maximises no window leaves the maximised state the program's own.
    if (!wmMaximizes())
        return showStateOf(record.given) == eShowState::maximized ? eShowState::maximized
                                                                  : eShowState::normal;
    return record.wm.axes == kBothAxes ? eShowState::maximized : eShowState::normal;
}

void X11Backend::reconcile(WindowId top, tRecord& record,
                           std::vector<std::function<void()>>& reports)
{
    record.dirty = false;
    const tWindowFrame& given = record.given;
    if (!record.xwindow || !record.placed || given.parent || (given.popup && !given.caption) ||
        !windowManagerRuns() || !record.mapped)
        return;
    readWmWord(record);
    if (record.surface && (record.surface->width() != record.shownRect.width() ||
                           record.surface->height() != record.shownRect.height()))
        fitSurface(top, record);
    // A window the manager has not taken in yet says nothing of it; it is taken in (it says so
    // in WM_STATE, or shows the window), or the manager ignores it (its time runs out, and the
    // window waits for what it does). One that showed when the manager started is taken in once
    // the manager says so.
    const bool overdue = record.answerDue <= monotonicNow();
    if (record.asked == eWmAsk::adopt && (record.wm.wmState != 0 || overdue))
        record.asked = eWmAsk::none;
    const bool taken =
        record.wm.wmState != 0 || (record.wm.viewable && record.asked != eWmAsk::adopt);
    if (!taken)
    {
        if (overdue)
            record.asked = eWmAsk::none;
        return;
    }
    const eShowState wanted = showStateOf(given);
    const eShowState theirs = wmShowState(record);
    if (theirs == eShowState::maximized)
        record.maximizedRect = record.wm.rect;
    bool refusedState = false;
    if (record.asked != eWmAsk::none)
    {
        bool answered = false;
        switch (record.asked)
        {
        case eWmAsk::take:
        case eWmAsk::adopt:
            answered = true;
            break;
        case eWmAsk::show:
            answered = theirs != eShowState::minimized;
            break;
        case eWmAsk::iconify:
            answered = theirs == eShowState::minimized;
            break;
        case eWmAsk::maximize:
            answered = theirs == eShowState::maximized;
            break;
        case eWmAsk::restore:
            answered = record.wm.axes == 0;
            break;
        case eWmAsk::place:
            answered = record.configured || record.wm.rect == record.askedRect;
            break;
        case eWmAsk::none:
            break;
        }
        if (!answered && !overdue)
            return;
        // Answered otherwise, or not in time: the manager's word stands.
        if (record.asked == eWmAsk::place)
        {
            if (!(record.wm.rect == record.askedRect))
            {
                record.refused.push_back(record.askedRect);
                record.refusedAt = record.wm.rect;
            }
        }
        else if (!answered)
        {
            refusedState = true;
            record.stateToAsk = false;
        }
        record.asked = eWmAsk::none;
    }
    // Whether a dragged window is the manager's or the program's to place is said when the drag
    // ends.
    if (m_drag.window == top)
        return;
    if (theirs != wanted)
    {
        if (record.stateToAsk)
            askWmState(record, wanted, theirs);
        else if (refusedState || record.statesReported.empty() ||
                 record.statesReported.back() != theirs)
            reportWmState(top, record, theirs, reports);
        return;
    }
    record.stateToAsk = false;
    if (wanted == eShowState::minimized)
        return;
    // The rectangles: the manager's for a window it maximised, else the program's where it
    // changed its mind, else the manager's word.
    if (!(record.wm.rect == record.refusedAt))
        record.refused.clear();
    const tRect& shown = record.frame.rect;
    if (record.wm.rect == shown)
    {
        record.placeToAsk = record.sizeToAsk = false;
        record.rectReported = shown;
        return;
    }
    const bool managerSizes = wanted == eShowState::maximized && wmMaximizes();
    // Restored where the manager held it maximised: the manager keeps no normal place of its own
    // for the window, which goes back to the program's (unless the program took the maximised
    // rectangle for its normal place, given before the manager said it maximised).
    if (wanted == eShowState::normal && record.wm.rect == record.maximizedRect &&
        !(shown == record.maximizedRect))
    {
        record.placeToAsk = record.sizeToAsk = true;
        record.maximizedRect = tRect{};
    }
    const tRect& place = record.placeToAsk ? shown : record.wm.rect;
    const tRect& size = record.sizeToAsk ? shown : record.wm.rect;
    const tRect target{place.left, place.top, place.left + size.width(), place.top + size.height()};
    const bool wasRefused =
        std::find(record.refused.begin(), record.refused.end(), target) != record.refused.end();
    const bool toAsk = (record.placeToAsk || record.sizeToAsk) && !(target == record.wm.rect);
    record.placeToAsk = record.sizeToAsk = false;
    if (toAsk && !managerSizes && record.wm.axes == 0 && !wasRefused)
    {
        askWmPlace(record, target);
        return;
    }
    if (!(record.wm.rect == record.rectReported))
        reportWmRect(top, record, record.wm.rect, reports);
}

void X11Backend::askWmState(tRecord& record, eShowState wanted, eShowState current)
{
    record.statesReported.clear();
    if (wanted == eShowState::minimized)
    {
        XIconifyWindow(m_display, record.xwindow, m_screen);
        awaitWmAnswer(record, eWmAsk::iconify);
        return;
    }
    if (current == eShowState::minimized)
    {
        // Mapped again, an iconic window is the manager's to show again (maximised where it
        // holds it so).
        XMapRaised(m_display, record.xwindow);
        awaitWmAnswer(record, eWmAsk::show);
        return;
    }
    const bool maximize = wanted == eShowState::maximized;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = record.xwindow;
    message.xclient.message_type = atom("_NET_WM_STATE");
    message.xclient.format = 32;
    message.xclient.data.l[0] = maximize ? 1 : 0; // add, remove
    message.xclient.data.l[1] = long(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    message.xclient.data.l[2] = long(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    message.xclient.data.l[3] = 1; // from an application
    XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    awaitWmAnswer(record, maximize ? eWmAsk::maximize : eWmAsk::restore);
}

void X11Backend::askWmPlace(tRecord& record, const tRect& rect)
{
    record.askedRect = rect;
    record.askedSerial = NextRequest(m_display);
    record.configured = false;
    XMoveResizeWindow(m_display, record.xwindow, rect.left, rect.top,
                      unsigned(std::max(rect.width(), 1)), unsigned(std::max(rect.height(), 1)));
    awaitWmAnswer(record, eWmAsk::place);
}

void X11Backend::awaitWmAnswer(tRecord& record, eWmAsk request)
{
    record.asked = request;
    record.answerDue = monotonicNow() + kWmAnswerLimit;
}

void X11Backend::reportWmState(WindowId top, tRecord& record, eShowState state,
                               std::vector<std::function<void()>>& reports)
{
    // The manager's maximise, minimise or restore (its keys, its task bar, a pager), or its word
    // against the program's: the window goes the way the system command takes it, from the state
    // it is in once it has followed what it was told before. Brought back from minimised, the
    // window is restored, as the platform restores it (to maximised where it was so).
    const eShowState from =
        record.statesReported.empty() ? showStateOf(record.given) : record.statesReported.back();
    record.statesReported.push_back(state);
    const unsigned command = state == eShowState::minimized ? kScMinimize
                             : state == eShowState::maximized && from != eShowState::minimized
                                 ? kScMaximize
                                 : kScRestore;
    DisplaySink* sink = displaySink();
    reports.push_back([sink, top, command] { sink->managerCommand(top, command); });
}

void X11Backend::reportWmRect(WindowId top, tRecord& record, const tRect& shown,
                              std::vector<std::function<void()>>& reports)
{
    const tRect rect = windowRectOf(record, shown);
    record.rectReported = shown;
    record.rectsReported.push_back(rect);
    if (record.rectsReported.size() > 8)
        record.rectsReported.erase(record.rectsReported.begin());
    DisplaySink* sink = displaySink();
    reports.push_back([sink, top, rect] { sink->framePlaced(top, rect); });
}

tRect X11Backend::windowRectOf(const tRecord& record, const tRect& shown)
{
    if (!record.given.maximized || record.given.minimized || !windowManagerRuns())
        return shown;
    const int border = record.border;
    return tRect{shown.left - border, shown.top - border, shown.right + border,
                 shown.bottom + border};
}

bool X11Backend::viewable(Window xwindow)
{
    XWindowAttributes attributes{};
    return xwindow && XGetWindowAttributes(m_display, xwindow, &attributes) &&
           attributes.map_state == IsViewable;
}
} // namespace qxui::x11
