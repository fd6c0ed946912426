// The headless display backend, for tests: a virtual clock, framebuffers that tests read, settable
// monitors and keyboard layouts, injected input and a recorder of shell requests with scripted
// results.
#pragma once

#include "ui/DisplayBackend.h"

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace qxui
{
class HeadlessBackend : public DisplayBackend
{
public:
    // The virtual clock starts at the monotonic clock's time, so it never goes backwards for a
    // process that read the real clock before. One monitor of 1920 x 1080 with a 40-pixel
    // taskbar at the bottom, the US layout.
    HeadlessBackend();

    const char* name() const override { return "headless"; }
    std::int64_t now() override;
    bool isVirtualClock() const override { return true; }
    void advanceTo(std::int64_t time) override;

    void createSurface(WindowId window, int width, int height) override;
    void resizeSurface(WindowId window, int width, int height) override;
    void destroySurface(WindowId window) override;
    Framebuffer* surface(WindowId window) override;
    std::recursive_mutex& surfaceLock() override { return m_surfaceLock; }
    void present(WindowId window, const tRect& area) override;

    std::vector<tMonitor> monitors() override;
    tDesktop desktop() override;
    const KeyboardLayout& keyboardLayout() override;
    int shellExecute(const tShellRequest& request) override;
    unsigned trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y) override;
    bool trayIcon(eTrayAction action, const tTrayIcon& icon) override;
    int answerMessageBox(const tMessageBoxRequest& box) override;

    // Test controls.
    void advanceMilliseconds(std::int64_t milliseconds);
    // A copy of a window's framebuffer; none when the window has none.
    std::optional<Framebuffer> framebuffer(WindowId window);
    // How often a window's pixels were presented.
    int presentCount(WindowId window);
    void setMonitors(std::vector<tMonitor> monitors);
    void setDesktop(const tDesktop& desktop);
    void setKeyboardLayout(const KeyboardLayout& layout);
    // Shell requests in the order they came; each takes the next scripted result, or 42 (a
    // success) when none is left.
    std::vector<tShellRequest> shellRequests();
    void scriptShellResult(int result);
    // Popup menus tracked, in order; each takes the next scripted choice, or 0 (closed without a
    // choice) when none is left.
    struct tTrackedMenu
    {
        WindowId owner = 0;
        tMenuModel menu;
        int x = 0;
        int y = 0;
    };
    std::vector<tTrackedMenu> trackedMenus();
    void scriptPopupMenuChoice(unsigned commandId);
    // Message boxes in order; each takes the next scripted answer, or its default button's
    // answer when none is left.
    std::vector<tMessageBoxRequest> messageBoxes();
    void scriptMessageBoxAnswer(int answer);
    // Notification-area calls in order; each takes the next scripted result, or when none is
    // left whether there is a notification area (there is, unless a test says otherwise).
    struct tTrayCall
    {
        eTrayAction action = eTrayAction::add;
        tTrayIcon icon;
    };
    std::vector<tTrayCall> trayCalls();
    void scriptTrayResult(bool result);
    // A change is reported to the sink, as a tray that starts or goes away reports it.
    void setTrayPresent(bool present);
    // Mouse input on a notification-area icon of the window.
    void injectTrayInput(WindowId window, unsigned callbackMessage, unsigned id,
                         unsigned mouseMessage, int x = 0, int y = 0);
    // Monitors, desktop, layout and the recorders back to their start; the clock keeps its time.
    void reset();

    // How long an idle thread with no timer waits in real time for another thread's message
    // before the stand-in gives up on the test.
    std::chrono::milliseconds idleWaitLimit() const;
    void setIdleWaitLimit(std::chrono::milliseconds limit);

    void injectKey(WindowId window, unsigned virtualKey, bool down);
    void injectMouseButton(WindowId window, int x, int y, unsigned button, bool down);
    void injectMouseMove(WindowId window, int x, int y);
    void injectMouseWheel(WindowId window, int x, int y, int delta, bool vertical);
    void injectMouseLeave(WindowId window);
    void injectMenuChoice(WindowId window, std::uintptr_t menu, unsigned commandId,
                          bool systemMenu);
    void injectFocus(WindowId window, bool gained);
    void injectCaptureLoss(WindowId window);

private:
    std::mutex m_lock;
    std::int64_t m_now = 0;
    std::vector<tMonitor> m_monitors;
    tDesktop m_desktop;
    const KeyboardLayout* m_layout = nullptr;
    std::vector<tShellRequest> m_shellRequests;
    std::deque<int> m_shellResults;
    std::vector<tTrackedMenu> m_trackedMenus;
    std::deque<unsigned> m_menuChoices;
    std::vector<tMessageBoxRequest> m_messageBoxes;
    std::deque<int> m_messageBoxAnswers;
    std::vector<tTrayCall> m_trayCalls;
    std::deque<bool> m_trayResults;
    bool m_trayPresent = true;
    std::chrono::milliseconds m_idleWaitLimit{30000};

    std::recursive_mutex m_surfaceLock;
    std::map<WindowId, Framebuffer> m_surfaces;
    std::map<WindowId, int> m_presents;
};

// The process's backend as the headless one (started when none is); the process ends with a
// message when another backend runs.
HeadlessBackend& headless();
} // namespace qxui
