/*
 * Runs the application's message loop and one periodic tick that drives a priority-ordered list of
 * timers. addTimer links timers by priority and starts a thread timer when the list becomes
 * non-empty; its callback calls processTimers, which ticks each timer and dispatches EVENT_TIMER
 * to its target. A timer removed during its own event is only marked, and it is freed after its
 * tick ends. A stopwatch restarted at every tick lets the message loop run the timers itself when
 * a stream of posted messages keeps the tick away. The application also handles the exit command,
 * collects menu accelerators and reads modifier keys.
 */
#include "qx/uia/Application.h"

#include "qx/uia/AppModule.h"
#include "qx/uia/Events.h"
#include "qx/uia/Monitors.h"
#include "qx/uia/WindowBase.h"

#include "GuardedBlock.h"

#include "qx/gp/Timer.h"

#include "win/Keyboard.h"
#include "win/Timers.h"

#include <deque>
#include <set>

namespace QX::UIA
{
namespace
{
// Requested id only: SetTimer with no window returns its own id, and that id is what gets stored
// and compared in the callback.
constexpr UINT_PTR kTickTimerId = 1;
// Messages in this posted range run the starvation guard before they are dispatched.
constexpr UINT kFirstPostedUserMessage = 0x400;
constexpr UINT kLastPostedPrivateMessage = 0x7FFF;

// Restarted at every tick; the starvation guard reads it.
QX::GP::Timer g_tickStopwatch;
// The application whose tick timer runs.
Application* g_pTickApplication = nullptr;

// Holds a timer busy while it is being ticked, on every way out.
class BusyScope
{
public:
    // A count rather than a flag, so nested ticks of the same timer each hold it.
    explicit BusyScope(ApplicationTimer* timer) : m_pTimer(timer) { ++m_pTimer->busyCount; }
    ~BusyScope() { --m_pTimer->busyCount; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    ApplicationTimer* m_pTimer;
};
} // namespace

struct Application::tWin32Part
{
    Application* application = nullptr;
    UINT_PTR tickTimerId = 0; // 0 while stopped
};

// Restarts the stopwatch on every call, but runs the timers only when the id matches the running
// tick, which is 0 once stopTick has run.
void CALLBACK applicationTickProcedure(HWND window, UINT message, UINT_PTR id, DWORD time)
{
    g_tickStopwatch.start();
    Application* application = g_pTickApplication;
    if (application && application->m_pWin32->tickTimerId != 0 &&
        application->m_pWin32->tickTimerId == id)
        application->processTimers();
}

Application::Application() : m_pWin32(std::make_unique<tWin32Part>())
{
    m_pWin32->application = this;
}

Application::~Application()
{
    // The tick stops before the timers are freed, so no callback walks a freed list.
    stopTick();
    for (tTimer* timer = m_pFirstTimer; timer;)
    {
        tTimer* next = timer->next;
        delete timer;
        timer = next;
    }
    m_pFirstTimer = m_pLastTimer = nullptr;
}

bool Application::dispatchEvent(int eventId, void* data)
{
    // Events go out with the main window as source; the routing here ignores the source and calls
    // handleEvent.
    WindowBase* source = m_pMainWindow;
    return dispatchWindowEvent(eventId, data, &source);
}

bool Application::handleEvent(int eventId, void* data)
{
    // Only EVENT_COMMAND carrying CMD_EXIT is handled; everything else returns false.
    if (eventId != EVENT_COMMAND || !data || *static_cast<const u32*>(data) != CMD_EXIT)
        return false;
    bool allow = true;
    // EVENT_QUERY_QUIT is asked first, where an override can clear allow; a refused exit still
    // counts as handled.
    handleEvent(EVENT_QUERY_QUIT, &allow);
    if (allow)
    {
        // Without a main window there is nothing to close; the loop still ends.
        if (m_pMainWindow)
        {
            m_pMainWindow->destroyWindow();
            m_pMainWindow = nullptr;
        }
        // The loop posts the quit message once the current message has been dispatched.
        m_bQuitRequested = true;
    }
    return true;
}

bool Application::init()
{
    buildMonitorList();
    return true;
}

void Application::exit(int initResult)
{
    m_mapAccelerators.clear();
    if (m_pFirstTimer)
        stopTick();
    clearMonitorList();
}

void Application::prepareUrl(std::string& url) {}

void Application::reservedHook() {}

bool Application::dispatchWindowEvent(int eventId, void* data, WindowBase* const* source)
{
    return handleEvent(eventId, data);
}

Application* Application::getInstance()
{
    AppModule* module = AppModule::getInstance();
    return module ? module->getApplication() : nullptr;
}

void Application::setName(const char16_t* name)
{
    // A null name leaves an empty string.
    m_strName = name ? QX::GP::String(name) : QX::GP::String();
}

void Application::setMenuBar(const HMenuBar& bar)
{
    m_menuBar = bar;
    m_mapAccelerators.clear();
    // Walks the menu tree breadth-first; the seen set means a submenu reached twice, or through a
    // cycle, is visited once.
    std::deque<HMENU> pending{bar.getHandle()};
    std::set<HMENU> seen;
    while (!pending.empty())
    {
        const HMENU menu = pending.front();
        pending.pop_front();
        if (!menu || !seen.insert(menu).second)
            continue;
        const int count = GetMenuItemCount(menu);
        for (int position = 0; position < count; ++position)
        {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_FTYPE;
            if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item))
                continue;
            if (item.hSubMenu)
                pending.push_back(item.hSubMenu);
            else if (item.fType == MFT_STRING && item.dwItemData != 0)
                m_mapAccelerators[static_cast<u32>(item.dwItemData)] = item.wID;
        }
    }
}

u32 Application::findAccelerator(u32 keyCode) const
{
    if (const auto it = m_mapAccelerators.find(keyCode); it != m_mapAccelerators.end())
        return it->second;
    // Second try with the bits the mask clears: 0x00060041 is looked up as 0x00000041.
    if (const auto it = m_mapAccelerators.find(keyCode & 0xFF01FFFFu);
        it != m_mapAccelerators.end())
        return it->second;
    return 0;
}

u32 Application::getModifierState()
{
    u32 modifiers = 0;
    // The high bit of GetKeyState is set while the key is down.
    if (GetKeyState(VK_SHIFT) & 0x8000)
        modifiers |= MODIFIER_SHIFT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        modifiers |= MODIFIER_CTRL;
    if (GetKeyState(VK_MENU) & 0x8000)
        modifiers |= MODIFIER_ALT;
    // Win counts only together with Shift, Ctrl or Alt; Win pressed alone gives 0.
    if (!modifiers)
        return 0;
    if ((GetKeyState(VK_LWIN) & 0x8000) || (GetKeyState(VK_RWIN) & 0x8000))
        modifiers |= MODIFIER_WIN;
    return modifiers;
}

// Runs the timers from the loop when more than two ticks have passed since the last tick callback,
// for example after 21 ms with a 10 ms tick; the stopwatch restarts only when the timers ran.
void runStarvationGuard(Application& application)
{
    g_tickStopwatch.stop();
    if (QX::GP::elapsedMilliseconds(g_tickStopwatch.getStart(), g_tickStopwatch.getStop()) >
        2 * application.getTick())
    {
        application.processTimers();
        g_tickStopwatch.start();
    }
}

void Application::runMessageLoop()
{
    MSG message{};
    // 0 is the quit message; -1 (an invalid call) ends the loop too instead of spinning on it.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        if (message.message >= kFirstPostedUserMessage &&
            message.message <= kLastPostedPrivateMessage)
            runStarvationGuard(*this);
        TranslateMessage(&message);
        DispatchMessageW(&message);
        // The flag, set by the exit command, turns into a quit message that ends the loop on a
        // later GetMessageW.
        if (m_bQuitRequested)
            PostQuitMessage(0);
    }
    destroyInstanceAnchor();
}

Application::tTimer* Application::addTimer(EventTarget* target, int periodMs, int priority)
{
    // A period under one tick would never fire by the skip rule (its overshoot is always more
    // than half a tick) while its remaining time ran down without end: one tick is the least.
    const s32 period = periodMs < m_nTick ? m_nTick : periodMs;
    auto* timer = new tTimer;
    timer->period = period;
    timer->remaining = period;
    timer->priority = priority;
    timer->target = target;
    const bool wasEmpty = m_pFirstTimer == nullptr;
    tTimer* before = m_pFirstTimer;
    // Steps past every timer of equal or higher priority, so the list runs from highest to lowest
    // and a new timer goes after its equals: a new 3 added to 5,3,3 becomes the last of the 3s.
    while (before && before->priority >= priority)
        before = before->next;
    if (before)
    {
        timer->next = before;
        timer->previous = before->previous;
        if (before->previous)
            before->previous->next = timer;
        else
            m_pFirstTimer = timer;
        before->previous = timer;
    }
    else
    {
        timer->previous = m_pLastTimer;
        if (m_pLastTimer)
            m_pLastTimer->next = timer;
        else
            m_pFirstTimer = timer;
        m_pLastTimer = timer;
    }
    // The tick starts with the first timer, at the tick length of that moment; if SetTimer fails,
    // the id stays 0 and no tick runs until a later addTimer finds the list empty.
    if (wasEmpty && m_pWin32->tickTimerId == 0)
    {
        m_pWin32->tickTimerId =
            SetTimer(nullptr, kTickTimerId, static_cast<UINT>(m_nTick), &applicationTickProcedure);
        if (m_pWin32->tickTimerId)
            g_pTickApplication = this;
    }
    return timer;
}

void Application::unlinkTimer(tTimer* timer)
{
    // Fixes both neighbours, or the head or tail at either end; the timer's own links are left as
    // they were.
    if (timer->previous)
        timer->previous->next = timer->next;
    else
        m_pFirstTimer = timer->next;
    if (timer->next)
        timer->next->previous = timer->previous;
    else
        m_pLastTimer = timer->previous;
}

void Application::stopTick()
{
    // The global is cleared only when it names this application.
    if (m_pWin32->tickTimerId)
        KillTimer(nullptr, m_pWin32->tickTimerId);
    m_pWin32->tickTimerId = 0;
    if (g_pTickApplication == this)
        g_pTickApplication = nullptr;
}

void Application::removeTimer(tTimer* timer)
{
    if (!timer)
        return;
    // A timer in the middle of a tick is only marked; processTimers frees it once no tick holds
    // it.
    if (timer->busyCount != 0)
    {
        timer->removePending = true;
        return;
    }
    unlinkTimer(timer);
    delete timer;
    // Removing the last timer stops the tick.
    if (!m_pFirstTimer)
        stopTick();
}

void Application::tickTimer(tTimer* timer, s32 elapsed)
{
    // A timer stopped during its own event is only waiting to be freed; a nested pass (a modal
    // loop opened in that event) must not tick it, as its target may be gone by then.
    if (timer->removePending)
        return;
    BusyScope busy(timer);
    // Period 50 with tick 20 gives 30, 10, then -10: the overshoot is 10, and twice 10 is not over
    // 20, so the event fires and remaining resets to 50.
    timer->remaining -= elapsed;
    if (timer->remaining >= 1)
        return;
    const s32 overshoot = -timer->remaining;
    // Period 45 with tick 20 gives 25, 5, then -15: twice 15 is over 20, so no event is sent and
    // remaining becomes 30.
    if (2 * overshoot > elapsed)
    {
        // Too late for this period: skipped without an event.
        timer->remaining = timer->period - overshoot;
        // An overshoot equal to the period restarts the timer at a full period rather than at 0.
        if (timer->remaining == 0)
            timer->remaining = timer->period;
        return;
    }
    timer->remaining = timer->period;
    // The data lives on this frame, so it is valid only during dispatch.
    tTimerEventData data{timer, timer->period};
    timer->target->dispatchEvent(EVENT_TIMER, &data);
}

void Application::processTimers()
{
    try
    {
        DETAIL::runGuarded(
            [this]
            {
                for (tTimer* timer = m_pFirstTimer; timer;)
                {
                    // Each pass charges every timer one full tick, whether the pass came from the
                    // thread timer or from the starvation guard.
                    tickTimer(timer, m_nTick);
                    // next is read after the event, and the current timer is freed only after that
                    // read.
                    tTimer* next = timer->next;
                    if (timer->removePending)
                        removeTimer(timer);
                    timer = next;
                }
            });
    }
    catch (...)
    {
        // The pass ends and the exception goes on. A timer stopped during the event that threw
        // is not busy any more and is freed now rather than left as a stopped timer.
        for (tTimer* timer = m_pFirstTimer; timer;)
        {
            tTimer* next = timer->next;
            // Timers still held by an outer pass stay marked for that pass to free.
            if (timer->removePending && timer->busyCount == 0)
                removeTimer(timer);
            timer = next;
        }
        throw;
    }
}

UINT_PTR Application::getTickTimerId() const
{
    return m_pWin32->tickTimerId;
}
} // namespace QX::UIA
