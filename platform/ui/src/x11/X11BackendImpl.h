// The X11 backend's own declarations, shared by the files that implement it: the records it
// keeps of windows, menus and tray icons, and the backend class. Each file implements one
// responsibility: the connection and its events (X11Backend.cpp), windows and their frames
// (X11Windows.cpp), the window manager and the states it and the windows agree on
// (X11WindowManager.cpp), input (X11Input.cpp), popup menus and the menu bar (X11Menus.cpp),
// and the tray (X11Tray.cpp).
#pragma once

#include "FramePainter.h"
#include "MenuPainter.h"
#include "X11Keymap.h"
#include "X11Surface.h"

#include "ui/DisplayBackend.h"
#include "ui/PopupPlacement.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qxui::x11
{
constexpr long kEventMask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | StructureNotifyMask |
                            PropertyChangeMask;
constexpr int kWheelDelta = 120;

constexpr unsigned kScMinimize = 0xF020;
constexpr unsigned kScMaximize = 0xF030;
constexpr unsigned kScClose = 0xF060;
constexpr unsigned kScRestore = 0xF120;

std::int64_t monotonicNow();
std::string utf8Of(std::u16string_view text);

inline bool inside(const tRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

inline tRect offset(const tRect& r, int dx, int dy)
{
    return tRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The errors of the requests made while a trap is set are the caller's to judge, and not
// logged: a window of another client (the window manager's) may be gone when it is asked about.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server's answers to the requests made so far: whether one of them failed.
    bool failed();

private:
    Display* m_display;
    unsigned long m_outer;
    bool m_outerFailed;
};

// How a top-level window shows: the state the program asks for, or the one its manager has.
enum class eShowState
{
    normal,
    minimized,
    maximized,
};

inline eShowState showStateOf(const tWindowFrame& frame)
{
    return frame.minimized   ? eShowState::minimized
           : frame.maximized ? eShowState::maximized
                             : eShowState::normal;
}

// The window's rectangle when it is neither minimised nor maximised.
inline tRect normalRectOf(const tWindowFrame& frame)
{
    return (frame.minimized || frame.maximized) && !frame.normal.isEmpty() ? frame.normal
                                                                           : frame.rect;
}

// What the window manager last said of a top-level window, as read from the server once its
// events said it changed.
struct tWmWord
{
    // WM_STATE (0: the manager has not taken the window in; 1 normal; 3 iconic).
    long wmState = 0;
    // The axes _NET_WM_STATE holds the window maximised on: bit 0 vertical, bit 1 horizontal.
    unsigned axes = 0;
    // Where the window is on the screen, and whether it shows.
    tRect rect;
    bool viewable = false;
};

// The one change asked of the window manager about a window that it has not answered yet.
enum class eWmAsk
{
    none,
    // Mapped the first time: answered once the manager takes the window in (or shows it).
    take,
    // Shown when a manager started: answered once the manager has taken the window in.
    adopt,
    // Mapped again from the iconic state.
    show,
    iconify,
    maximize,
    restore,
    place,
};

// How long a window manager has to answer a change asked of it before the window takes its
// word: one that ignores or refuses a change of state says nothing. A busy machine may keep a
// manager that does answer for seconds.
constexpr std::int64_t kWmAnswerLimit = 10 * 10000000;

struct tRecord
{
    // What the window shows: the stand-in's frame, or the one the backend made of it (a bar of
    // its caption, a maximised window without its sizing border).
    tWindowFrame frame;
    // The frame as the stand-in gave it: what the program asks for.
    tWindowFrame given;
    bool placed = false;
    // Top-level windows only.
    Window xwindow = 0;
    Colormap colormap = 0;
    bool alphaVisual = false;
    std::unique_ptr<X11Surface> surface;
    tFrameState state;
    // The window was mapped (by the backend; a manager keeps an iconic one off the screen).
    bool mapped = false;
    // The icon pictures set as _NET_WM_ICON.
    std::shared_ptr<const tIconImages> iconShown;
    // The X window's rectangle on the screen, as last asked or as the server last said.
    tRect shownRect;
    // The request that last moved a window no manager holds: a ConfigureNotify from then on
    // with another rectangle is another program's move.
    unsigned long movedSerial = 0;
    // The manager's word, and the one request it has not answered (with its request number: a
    // ConfigureNotify from then on answers a place) and until when it is awaited.
    tWmWord wm;
    eWmAsk asked = eWmAsk::none;
    tRect askedRect;
    unsigned long askedSerial = 0;
    bool configured = false;
    std::int64_t answerDue = 0;
    // The program changed its state, or its normal rectangle, and the manager is still to be
    // asked (once). Of the rectangle the program asks what it changed, its place, its size or
    // both: the rest stays as the manager has it (a size asked at a place the manager has changed
    // since does not take the window back there).
    bool stateToAsk = false;
    bool placeToAsk = false;
    bool sizeToAsk = false;
    // The manager's states and rectangles reported to the program that it has not followed yet:
    // following them it asks nothing of the manager.
    std::vector<eShowState> statesReported;
    std::vector<tRect> rectsReported;
    // The last rectangle reported, and the rectangles the manager refused while it holds the
    // window where it is: asked again (a program that sizes itself back), they are not sent.
    tRect rectReported;
    std::vector<tRect> refused;
    tRect refusedAt;
    // The manager's rectangle while it held the window maximised.
    tRect maximizedRect;
    // The window's events said the manager's word changed: it is read and the two reconciled
    // once the events waiting have been handled.
    bool dirty = false;
    // The sizing border of the stand-in's frame: a maximised window under a manager shows its
    // frame without it (it lies beyond the screen's edges, as on the platform).
    int border = 0;
    // Minimised without a window manager: its place among the bars of minimised windows along
    // the bottom of the screen; -1 when it is not shown so.
    int minimizedSlot = -1;
    // The X window is where it showed as that bar: a manager that shows it again from there
    // shows it at the bar's place, not at the window's own.
    bool barPlace = false;
    // Maximised without a window manager: the window's shape ends at its monitor's work area.
    bool clipped = false;
    // What its WM_TRANSIENT_FOR names (0: none).
    Window transientFor = 0;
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
// tray host gives it; no window while there is no tray host to take it.
struct tTrayRecord
{
    tTrayIcon icon;
    Window xwindow = 0;
    // The host the window was offered to, and whether its answer is still awaited: until the
    // host takes the window in and maps it, or until answerDue (the backend's clock).
    Window host = 0;
    bool awaitingHost = false;
    std::int64_t answerDue = 0;
    // What the host did with the window, as its events tell: taken in (no longer the root's
    // child), mapped since (a host that holds an icon may take it off the screen for a while, as
    // a tray that lays its icons out again or hides some does: the icon is still in the tray),
    // and the size it has.
    bool embedded = false;
    bool hostMapped = false;
    int width = 0;
    int height = 0;
    // Whether the icon counted in the tray when the program last heard (trayIcon's answer, or
    // the report of a change).
    bool reportedInTray = false;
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
    // The pointer buttons that were down when the menu opened: their releases end the click
    // that opened it and choose nothing.
    unsigned openingButtons = 0;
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
    std::span<const int> eventDescriptors() override;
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
    // The left button went down on the caption (at a screen point): the second press of a double
    // click there maximises the window, or restores it, as the platform's caption does.
    void reportCaptionPress(WindowId top, int x, int y,
                            std::vector<std::function<void()>>& reports);
    void handleMotion(const XMotionEvent& event, std::vector<std::function<void()>>& reports);
    void handleKey(XKeyEvent& event, bool down, std::vector<std::function<void()>>& reports);
    // Popup menus; the lock is held.
    // A menu opened by opener (screen coordinates; an empty rectangle is a point) opens below
    // it, a sub-menu beside its item (placePopup).
    void startMenu(WindowId owner, int barItem, std::vector<tMenuEntry> items, const tRect& opener,
                   std::promise<unsigned>* result);
    void openMenuLevel(std::vector<tMenuEntry> items, const tRect& opener, ePopupSide side);
    // Opens the sub-menu of a level's item beside it, once the owner has heard of it; opened by
    // the keyboard, it starts on its first item, as a menu of the bar does.
    void openSubMenuLevel(std::size_t at, int item, std::vector<std::function<void()>>& reports,
                          bool byKeyboard);
    // Lights the level's first item that is no separator, where none is lit.
    void hoverFirstItem(tMenuLevel& level);
    void closeMenuLevels(std::size_t keep);
    void paintMenuLevel(tMenuLevel& level);
    void finishMenu(unsigned commandId, std::vector<std::function<void()>>& reports);
    bool handleMenuEvent(XEvent& event, std::vector<std::function<void()>>& reports);
    // Opens a menu of the window's bar (or its system menu, -1) below the given root point;
    // opened from the keyboard, its first item is lit.
    void openWindowMenu(WindowId top, int barItem, const tRect& opener,
                        std::vector<std::function<void()>>& reports, bool byKeyboard = false);
    // Opens the menu of the bar's item below it.
    void openBarMenu(WindowId top, int barItem, std::vector<std::function<void()>>& reports,
                     bool byKeyboard);
    // The keyboard on the menu bar (Alt alone or F10): the lit item, or none.
    void startBarMode(WindowId top, int item);
    void endBarMode();
    bool handleBarModeKey(const XKeyEvent& event, bool down,
                          std::vector<std::function<void()>>& reports);
    // A key the bar or a menu took when it went down is taken when it comes up too: the window
    // never heard of it. True when the release was such a key's.
    bool takeReleaseOfTakenKey(unsigned keycode);
    // The title of the bar whose menu is open under a screen point of the pointer over an X
    // window (an event's); -1 for none, where the window is not the bar's, or when the open menu
    // is no menu of a bar.
    int openBarItemAt(Window xwindow, int x, int y) const;
    // The open menu of the bar closes without a choice and the item's menu opens in its place.
    void switchBarMenu(int item, std::vector<std::function<void()>>& reports);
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
    // Moves and sizes a window no manager holds to the rectangle.
    void moveResize(tRecord& record, const tRect& rect);
    // Places a window no manager holds as the program asks: a bar of its caption where it is
    // minimised, its border off its monitor where it is maximised.
    void placeUnmanaged(WindowId window, tRecord& record, bool popup);
    // Another program moved or sized a window no manager holds (xdotool, wmctrl): the window
    // follows, where it shows at its normal size.
    void followOthersPlace(WindowId top, tRecord& record, const XConfigureEvent& event,
                           std::vector<std::function<void()>>& reports);
    // The X window's surface takes its size (the manager's, which may differ from the
    // program's) and is painted whole.
    void fitSurface(WindowId top, tRecord& record);
    void updateProperties(tRecord& record);
    void compose(WindowId top, const tRect& area);
    void composeChildren(WindowId parent, int originX, int originY, const tRect& clip,
                         tPixels& pixels);
    void show(WindowId top, const tRect& area);
    void repaintFrame(WindowId top);
    // Whether the owner owns the top-level window, itself or through a window it owns.
    bool owns(WindowId owner, WindowId window) const;
    // Brings a top-level window to the top of the screen's windows, below those that must stay
    // above it: the windows it owns, the modal boxes that hold it, topmost windows, frameless
    // popups and open menus.
    void raiseToTop(WindowId top);
    // Whether a modal box holds the window: the window is disabled, and owns the box or the box
    // has no owner (a task-modal box holds every disabled window).
    bool holds(WindowId box, WindowId window) const;
    // The newest shown, enabled modal box that holds the top-level window; 0 for none.
    WindowId modalBoxOf(WindowId top) const;
    // Sets WM_TRANSIENT_FOR of every top-level window as its owner or what it holds asks.
    void updateTransientHints();
    // Gives the keyboard to the top-level window (to its modal box when one holds it) now, or,
    // where the window manager has not shown it yet, once the server shows it.
    void giveKeyboard(WindowId top);
    void focusNow(WindowId top);
    // The window that waits to take the keyboard takes it once the server shows it.
    void focusOnceShown(WindowId top);

    Display* m_display;
    int m_screen;
    Window m_root;
    int m_wakeFd = -1;
    // Due when the first awaited answer, of a tray host or of the window manager, is.
    int m_answerTimerFd = -1;
    // The connection's descriptor, m_wakeFd and m_answerTimerFd, which a waiting thread polls.
    int m_eventFds[3] = {-1, -1, -1};
    int m_randrEvent = -1;
    int m_xkbEvent = -1;
    std::unique_ptr<X11Keymap> m_keymap;
    bool m_shm = false;
    GC m_gc = nullptr;
    Visual* m_alphaVisual = nullptr;
    std::map<std::string, Atom> m_atoms;
    Atom atom(const char* name);
    // What the screen's window manager is and says it does; read again once it changes.
    struct tWindowManager
    {
        bool known = false;
        bool runs = false;
        // The manager's window that says it runs (its EWMH check window, else the owner of the
        // screen's WM_S selection): its destruction says the manager ended.
        Window watched = 0;
        // What it supports (_NET_SUPPORTED).
        std::vector<Atom> supported;
    };
    tWindowManager m_wm;
    const tWindowManager& windowManager();
    // Whether a window manager runs on the screen: an EWMH manager names a live window of its
    // own on the root (_NET_SUPPORTING_WM_CHECK, which names itself too); another owns the
    // screen's WM_S selection.
    bool windowManagerRuns() { return windowManager().runs; }
    bool wmSupports(const char* name);
    // Whether the window manager maximises and restores windows when asked (_NET_WM_STATE).
    bool wmMaximizes();
    // A manager started, ended or changed what it supports: every window is placed again as
    // it is to be shown now (a bar of a minimised window becomes an iconic window, a maximised
    // one is the manager's to size, and the other way round); a window showing when a manager
    // starts, once the manager has taken it in.
    void windowManagerChanged(bool started);
    // What the manager is is read again only on an event that says it may have changed: the
    // check window's end, a root property that names the manager, a MANAGER message of the
    // screen's manager selection.
    bool windowManagerMayHaveChanged(const XEvent& event);
    bool handleWindowManagerEvent(const XEvent& event);
    // The name of the screen's window manager selection.
    std::string wmSelection() const;
    // The 32-bit words of a property of a window that may be gone (another client's); false
    // when it is or the property is not of that type.
    bool readWords(Window xwindow, const char* property, Atom type, std::vector<long>& words);
    // The window's own properties say how it is to be taken in by the next manager that starts
    // (or by one taking it from the withdrawn state): its state (_NET_WM_STATE where no manager
    // holds it, the initial state of WM_HINTS), its normal rectangle and, where it cannot be
    // sized, its one size (WM_NORMAL_HINTS).
    void publishState(WindowId window, tRecord& record);
    void setInitialState(Window xwindow, int state);
    // Asks the window manager to bring the window to the front with the keyboard, from wherever
    // it keeps it (minimised, another desktop).
    void askWmActive(const tRecord& record);
    // The window's events said the manager's word may have changed: it is reconciled once the
    // events waiting have been handled.
    void markDirty(WindowId top);
    // Reconciles every window whose events said so, or whose manager's answer is overdue.
    void reconcileWindows(std::vector<std::function<void()>>& reports);
    // Reads the manager's word on the window, then brings the program's wish and it together by
    // one step: a request to the manager where the program changed its mind (one at a time,
    // the next once it is answered), else the manager's word reported to the program.
    void reconcile(WindowId top, tRecord& record, std::vector<std::function<void()>>& reports);
    void readWmWord(tRecord& record);
    // The state the manager holds the window in, in the program's terms.
    eShowState wmShowState(const tRecord& record);
    void askWmState(tRecord& record, eShowState wanted, eShowState current);
    void askWmPlace(tRecord& record, const tRect& rect);
    void awaitWmAnswer(tRecord& record, eWmAsk request);
    void reportWmState(WindowId top, tRecord& record, eShowState state,
                       std::vector<std::function<void()>>& reports);
    void reportWmRect(WindowId top, tRecord& record, const tRect& shown,
                      std::vector<std::function<void()>>& reports);
    // Sets the timer for the first answer awaited, of a tray host or of the window manager.
    void armAnswerTimer();
    // The rectangle the stand-in's window has where the window shows at shown: a maximised
    // window under a manager has its sizing border beyond it.
    tRect windowRectOf(const tRecord& record, const tRect& shown);
    // Whether the server shows the window now.
    bool viewable(Window xwindow);
    // The frame a minimised window shows without a window manager: a bar of its caption at its
    // slot along the bottom of the work area, as the platform arranges minimised windows where no
    // task bar lists them.
    tWindowFrame minimizedBar(const tWindowFrame& frame, int slot);
    int freeMinimizedSlot() const;
    // A maximised window's frame lies beyond its monitor's work area by its border, as on the
    // platform; the part beyond is cut off so that it does not show on a neighbouring monitor.
    void clipToMonitor(tRecord& record, bool clip);
    // The frame of a window the window manager maximises: what lies within its sizing border,
    // the size the manager gives the window.
    static tWindowFrame withoutBorder(const tWindowFrame& frame, int border);

    // The leader of the group the process's top-level windows form (an unmapped window): a box
    // without an owner is transient for the whole group.
    Window m_groupLeader = 0;
    // The window that takes the keyboard once the server shows it (0: none).
    WindowId m_focusWhenShown = 0;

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
    // An Alt pressed while the keyboard was on the bar, with no other key since (0: none): let
    // go alone it leaves the bar, with a letter it opens the letter's item.
    unsigned m_barAltKey = 0;
    // Keys whose press the bar or a menu took and whose release the window must not hear.
    std::vector<unsigned> m_takenKeys;
    // Shift, Ctrl and Alt keys the window heard go down, with their modifier bits: a release
    // the server gave another client (the focus moved meanwhile) is made up when a later event's
    // state shows the key up, so that the key does not stay down for the program.
    struct tHeldModifier
    {
        unsigned keycode;
        unsigned mask;
        unsigned virtualKey;
        unsigned scanCode;
        bool extended;
    };
    std::vector<tHeldModifier> m_heldModifiers;
    void releaseModifiersLetGoElsewhere(unsigned state,
                                        std::vector<std::function<void()>>& reports);
    std::uint64_t m_menuSerial = 0;
    std::vector<tTrayRecord> m_trayIcons;
    // The name of the selection the screen's tray host owns.
    std::string traySelection() const;
    // Makes the icon's window and asks the host to take it in; false when the host has gone.
    bool dockTrayIcon(tTrayRecord& record, Window host);
    void nameTrayIcon(tTrayRecord& record);
    // The icon's window is gone with its host; the icon waits for the next one.
    void undockTrayIcon(tTrayRecord& record);
    // The host let the icon go: it docks at once in the host that owns the tray now.
    void redockTrayIcon(tTrayRecord& record);
    // Whether the icon counts in the tray: a host holds it (taken in, mapped since, and big
    // enough to see and click), or it was offered to a host whose answer is still awaited. Asks the
    // server nothing: the host's answer comes as events.
    bool trayIconShown(const tTrayRecord& record) const;
    // The host's answer came when it took the icon in and mapped it.
    void noteTrayAnswer(tTrayRecord& record);
    // The program hears when whether an icon counts in the tray changed, judged once the events
    // that came together are handled.
    void reportTrayChanges(std::vector<std::function<void()>>& reports);
    // An awaited answer that did not come in time is taken as the host's: the icon counts as
    // it is. Sets the timer for the next one.
    void settleTrayAnswers();
    void paintTrayIcon(tTrayRecord& record);
    // The screen rectangle of the docked tray icon of that window; false for none.
    bool trayIconRect(WindowId owner, tRect& rect);
    bool handleTrayEvent(XEvent& event, std::vector<std::function<void()>>& reports);
};
} // namespace qxui::x11
