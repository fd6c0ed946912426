/*
 * Acts as a display backend without a screen, which tests drive by hand. Its clock counts 100-ns
 * ticks and moves only when advanceTo or advanceMilliseconds is called. Surfaces are Framebuffers
 * kept per window, with a count of non-empty presents. Shell, popup menu, tray and message box
 * calls are recorded and answered from FIFO queues of scripted answers, or from a fallback once a
 * queue is empty. The inject methods pass input straight to the display sink. m_surfaceLock guards
 * the surfaces and present counts, and m_lock guards everything else.
 */
#include "ui/HeadlessBackend.h"

#include <time.h>

namespace qxui
{
namespace
{
// One tick is 100 ns, so a millisecond is 10000 ticks.
constexpr std::int64_t kTicksPerMillisecond = 10000;

std::int64_t monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 2 s and 500 ns give 2 * 10000000 + 5 = 20000005 ticks.
    return std::int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

std::vector<tMonitor> defaultMonitors()
{
    return {tMonitor{tRect{0, 0, 1920, 1080}, tRect{0, 0, 1920, 1040}}};
}

// The next answer a test scripted, or the fallback when none is left.
template <class T> T takeScripted(std::deque<T>& answers, T fallback)
{
    if (answers.empty())
        return fallback;
    const T answer = answers.front();
    answers.pop_front();
    return answer;
}
} // namespace

// The clock reads the real monotonic time once, here; after that it moves only when a test moves
// it.
HeadlessBackend::HeadlessBackend()
    : m_now(monotonicNow()), m_monitors(defaultMonitors()), m_layout(&KeyboardLayout::us())
{
}

std::int64_t HeadlessBackend::now()
{
    std::lock_guard guard(m_lock);
    return m_now;
}

void HeadlessBackend::advanceTo(std::int64_t time)
{
    std::lock_guard guard(m_lock);
    // Earlier times are ignored, so the clock never goes back.
    if (time > m_now)
        m_now = time;
}

void HeadlessBackend::advanceMilliseconds(std::int64_t milliseconds)
{
    // Zero or negative steps are ignored, for the same reason.
    if (milliseconds <= 0)
        return;
    std::lock_guard guard(m_lock);
    m_now += milliseconds * kTicksPerMillisecond;
}

void HeadlessBackend::createSurface(WindowId window, int width, int height)
{
    std::lock_guard guard(m_surfaceLock);
    // Creating a surface for a window that already has one replaces it with a fresh buffer, but
    // its present count stays.
    m_surfaces[window] = Framebuffer(width, height);
}

void HeadlessBackend::resizeSurface(WindowId window, int width, int height)
{
    std::lock_guard guard(m_surfaceLock);
    // A window without a surface is ignored.
    if (const auto it = m_surfaces.find(window); it != m_surfaces.end())
        it->second.resize(width, height);
}

void HeadlessBackend::destroySurface(WindowId window)
{
    std::lock_guard guard(m_surfaceLock);
    m_surfaces.erase(window);
    // Both entries are erased, so a later window with the same id starts again at zero presents.
    m_presents.erase(window);
}

Framebuffer* HeadlessBackend::surface(WindowId window)
{
    std::lock_guard guard(m_surfaceLock);
    const auto it = m_surfaces.find(window);
    // The pointer is returned after the lock is released, so the caller uses the buffer unguarded.
    return it == m_surfaces.end() ? nullptr : &it->second;
}

void HeadlessBackend::present(WindowId window, const tRect& area)
{
    std::lock_guard guard(m_surfaceLock);
    // Only presents of a known window with a non-empty area are counted.
    if (m_surfaces.count(window) && !area.isEmpty())
        ++m_presents[window];
}

std::optional<Framebuffer> HeadlessBackend::framebuffer(WindowId window)
{
    std::lock_guard guard(m_surfaceLock);
    const auto it = m_surfaces.find(window);
    if (it == m_surfaces.end())
        return std::nullopt;
    // Returns a copy, a snapshot that later drawing does not change.
    return it->second;
}

int HeadlessBackend::presentCount(WindowId window)
{
    std::lock_guard guard(m_surfaceLock);
    const auto it = m_presents.find(window);
    return it == m_presents.end() ? 0 : it->second;
}

std::vector<tMonitor> HeadlessBackend::monitors()
{
    std::lock_guard guard(m_lock);
    return m_monitors;
}

tDesktop HeadlessBackend::desktop()
{
    std::lock_guard guard(m_lock);
    return m_desktop;
}

const KeyboardLayout& HeadlessBackend::keyboardLayout()
{
    std::lock_guard guard(m_lock);
    // Only a pointer to the layout is kept, so any layout passed to setKeyboardLayout must outlive
    // its use.
    return *m_layout;
}

int HeadlessBackend::shellExecute(const tShellRequest& request)
{
    std::lock_guard guard(m_lock);
    m_shellRequests.push_back(request);
    // Each request is recorded first. Without a scripted result the answer is 42, the value
    // spawnOpener returns once an opener starts.
    return takeScripted(m_shellResults, 42);
}

unsigned HeadlessBackend::trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y)
{
    std::lock_guard guard(m_lock);
    m_trackedMenus.push_back(tTrackedMenu{owner, menu, x, y});
    // Without a scripted choice the menu is dismissed with command 0.
    return takeScripted(m_menuChoices, 0u);
}

std::vector<HeadlessBackend::tTrackedMenu> HeadlessBackend::trackedMenus()
{
    std::lock_guard guard(m_lock);
    return m_trackedMenus;
}

void HeadlessBackend::scriptPopupMenuChoice(unsigned commandId)
{
    std::lock_guard guard(m_lock);
    m_menuChoices.push_back(commandId);
}

bool HeadlessBackend::trayIcon(eTrayAction action, const tTrayIcon& icon)
{
    std::lock_guard guard(m_lock);
    m_trayCalls.push_back(tTrayCall{action, icon});
    // The unscripted answer follows whether the tray is present, so with the tray gone every call
    // fails unless scripted.
    return takeScripted(m_trayResults, m_trayPresent);
}

void HeadlessBackend::setTrayPresent(bool present)
{
    {
        std::lock_guard guard(m_lock);
        // The sink hears only of a real change, and it is told outside the lock so it can call
        // back into the backend.
        if (m_trayPresent == present)
            return;
        m_trayPresent = present;
    }
    if (DisplaySink* sink = displaySink())
        sink->notificationAreaChanged();
}

int HeadlessBackend::answerMessageBox(const tMessageBoxRequest& box)
{
    std::lock_guard guard(m_lock);
    m_messageBoxes.push_back(box);
    // Without a scripted answer the box gives the answer of its default button, as Enter would.
    return takeScripted(m_messageBoxAnswers, box.defaultAnswer);
}

std::vector<tMessageBoxRequest> HeadlessBackend::messageBoxes()
{
    std::lock_guard guard(m_lock);
    return m_messageBoxes;
}

void HeadlessBackend::scriptMessageBoxAnswer(int answer)
{
    std::lock_guard guard(m_lock);
    m_messageBoxAnswers.push_back(answer);
}

std::vector<HeadlessBackend::tTrayCall> HeadlessBackend::trayCalls()
{
    std::lock_guard guard(m_lock);
    return m_trayCalls;
}

void HeadlessBackend::scriptTrayResult(bool result)
{
    std::lock_guard guard(m_lock);
    m_trayResults.push_back(result);
}

void HeadlessBackend::injectTrayInput(WindowId window, unsigned callbackMessage, unsigned id,
                                      unsigned mouseMessage, int x, int y)
{
    // Injected input reaches the sink at once on the caller's thread; with no sink set it is
    // dropped.
    if (DisplaySink* sink = displaySink())
        sink->trayInput(window, callbackMessage, id, mouseMessage, x, y);
}

void HeadlessBackend::setMonitors(std::vector<tMonitor> monitors)
{
    std::lock_guard guard(m_lock);
    m_monitors = std::move(monitors);
}

void HeadlessBackend::setDesktop(const tDesktop& desktop)
{
    std::lock_guard guard(m_lock);
    m_desktop = desktop;
}

void HeadlessBackend::setKeyboardLayout(const KeyboardLayout& layout)
{
    std::lock_guard guard(m_lock);
    m_layout = &layout;
}

std::vector<tShellRequest> HeadlessBackend::shellRequests()
{
    std::lock_guard guard(m_lock);
    return m_shellRequests;
}

void HeadlessBackend::scriptShellResult(int result)
{
    std::lock_guard guard(m_lock);
    m_shellResults.push_back(result);
}

// The clock, the surfaces, their present counts and the idle wait limit survive a reset.
void HeadlessBackend::reset()
{
    std::lock_guard guard(m_lock);
    m_monitors = defaultMonitors();
    m_desktop = tDesktop{};
    m_layout = &KeyboardLayout::us();
    m_shellRequests.clear();
    m_shellResults.clear();
    m_trackedMenus.clear();
    m_menuChoices.clear();
    m_trayCalls.clear();
    m_trayResults.clear();
    m_messageBoxes.clear();
    m_messageBoxAnswers.clear();
    m_trayPresent = true;
}

std::chrono::milliseconds HeadlessBackend::idleWaitLimit() const
{
    // The const_cast lets this const getter lock the same mutex as the setter.
    std::lock_guard guard(const_cast<std::mutex&>(m_lock));
    return m_idleWaitLimit;
}

void HeadlessBackend::setIdleWaitLimit(std::chrono::milliseconds limit)
{
    std::lock_guard guard(m_lock);
    m_idleWaitLimit = limit;
}

void HeadlessBackend::injectKey(WindowId window, unsigned virtualKey, bool down)
{
    if (DisplaySink* sink = displaySink())
        sink->keyEvent(window, virtualKey, down);
}

void HeadlessBackend::injectMouseButton(WindowId window, int x, int y, unsigned button, bool down)
{
    if (DisplaySink* sink = displaySink())
        sink->mouseButton(window, x, y, button, down);
}

void HeadlessBackend::injectMouseMove(WindowId window, int x, int y)
{
    if (DisplaySink* sink = displaySink())
        sink->mouseMove(window, x, y);
}

void HeadlessBackend::injectMouseWheel(WindowId window, int x, int y, int delta, bool vertical)
{
    if (DisplaySink* sink = displaySink())
        sink->mouseWheel(window, x, y, delta, vertical);
}

void HeadlessBackend::injectMouseLeave(WindowId window)
{
    if (DisplaySink* sink = displaySink())
        sink->mouseLeave(window);
}

void HeadlessBackend::injectMenuChoice(WindowId window, std::uintptr_t menu, unsigned commandId,
                                       bool systemMenu)
{
    if (DisplaySink* sink = displaySink())
        sink->menuChoice(window, menu, commandId, systemMenu);
}

void HeadlessBackend::injectFocus(WindowId window, bool gained)
{
    if (DisplaySink* sink = displaySink())
        sink->focusChanged(window, gained);
}

void HeadlessBackend::injectCaptureLoss(WindowId window)
{
    if (DisplaySink* sink = displaySink())
        sink->captureLost(window);
}
} // namespace qxui
