// The one application object of a process: application-wide events, the main window, the menu
// bar with its accelerators, the message loop, and every periodic activity of the user interface
// through one application tick of 40 ms driving an ordered list of timers. Each deliverable
// derives its own application and registers one instance with its module.
//
// Only the thread that runs the message loop touches the application; there are no locks.
#pragma once

#include "qx/uia/ApplicationTimer.h"
#include "qx/uia/EventTarget.h"
#include "qx/uia/Menu.h"

#include "qx/gp/String.h"
#include "qx/uia/Types.h"

#include "win/BaseTypes.h"

#include <map>
#include <memory>
#include <string>

namespace QX::UIA
{
class AppModule;
class CommandLineInfo;
class MainWindow;
class WindowBase;

// Modifier bits, the same as in key codes.
inline constexpr u32 MODIFIER_SHIFT = 0x10000000;
inline constexpr u32 MODIFIER_CTRL = 0x20000000;
inline constexpr u32 MODIFIER_ALT = 0x40000000;
inline constexpr u32 MODIFIER_WIN = 0x01000000;

class Application : public EventTarget
{
public:
    using tTimer = ApplicationTimer;
    static constexpr s32 kDefaultTick = 40;

    Application();
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Slot 1: dispatchWindowEvent with the main window as the source.
    bool dispatchEvent(int eventId, void* data) override;
    // Slot 2: the exit command (CMD_EXIT), asking the most derived handleEvent
    // EVENT_QUERY_QUIT first; everything else false.
    bool handleEvent(int eventId, void* data) override;
    // Builds the monitor list; true. Subclasses call it first.
    virtual bool init();
    // Clears the accelerators, stops the tick and drops the monitor list.
    virtual void exit(int initResult);
    // Run by AppModule::openUrl before the shell opens an address; may edit it.
    virtual void prepareUrl(std::string& url);
    // Never called.
    virtual void reservedHook();
    // handleEvent with the same event and record.
    virtual bool dispatchWindowEvent(int eventId, void* data, WindowBase* const* source);

    // The application registered with the module singleton, or null.
    static Application* getInstance();

    AppModule* getModule() const { return m_pModule; }
    void setModule(AppModule* module) { m_pModule = module; }

    // Null stores an empty name.
    void setName(const char16_t* name);
    const QX::GP::String& getName() const { return m_strName; }
    s32 getTick() const { return m_nTick; }

    void setMainWindow(MainWindow* window) { m_pMainWindow = window; }
    MainWindow* getMainWindow() const { return m_pMainWindow; }

    // Keeps the bar's menu and rebuilds the accelerators from the key codes in its items' data.
    void setMenuBar(const HMenuBar& bar);
    HMenuBar& getMenuBar() { return m_menuBar; }
    // The command of a key code; the code without bits 17 to 23 (the keypad bit among them)
    // when the exact code has none; 0 when neither has one.
    u32 findAccelerator(u32 keyCode) const;
    // Shift, Ctrl and Alt as they are now; Win only together with one of them.
    static u32 getModifierState();

    // Single instance: the first instance keeps a message-only anchor window named anchorName;
    // a later one hands it the file named by its first argument and brings the first instance's
    // window to the front. True: go on as the running instance; false: another instance was
    // told and this one should end. Mode 1 lets a later instance without arguments run on.
    static bool checkSingleInstance(const QX::GP::String& anchorName, int mode);
    // True when this process has its anchor now (made here or before); false when another
    // process has one (its handle in other) or the anchor could not be made.
    static bool createInstanceAnchor(Application* application, const QX::GP::String& anchorName,
                                     HWND* other);
    // Destroys the process's anchor; the message loop does it when it ends.
    static void destroyInstanceAnchor();
    // Hands every argument of the process's command line to info.parseParam.
    static void parseCommandLine(CommandLineInfo& info);

    // Runs until the quit message; the instance anchor goes with the loop.
    void runMessageLoop();
    void quit() { m_bQuitRequested = true; }
    bool isQuitRequested() const { return m_bQuitRequested; }

    // Inserts a timer before the first one of lower priority (after those of equal priority)
    // and starts the tick with the first timer.
    tTimer* addTimer(EventTarget* target, int periodMs, int priority);
    // Frees a timer at once, or marks it while its event is being delivered; the tick stops
    // with the last timer.
    void removeTimer(tTimer* timer);
    // One tick over every timer.
    void processTimers();

    const tTimer* getFirstTimer() const { return m_pFirstTimer; }
    // The OS id of the tick timer, 0 while stopped.
    UINT_PTR getTickTimerId() const;

private:
    struct tWin32Part;

    void tickTimer(tTimer* timer, s32 elapsed);
    void unlinkTimer(tTimer* timer);
    void stopTick();

    std::unique_ptr<tWin32Part> m_pWin32;
    AppModule* m_pModule = nullptr;
    QX::GP::String m_strName;
    s32 m_nTick = kDefaultTick;
    MainWindow* m_pMainWindow = nullptr;
    bool m_bQuitRequested = false;
    HMenuBar m_menuBar;
    std::map<u32, u32> m_mapAccelerators;
    tTimer* m_pFirstTimer = nullptr;
    tTimer* m_pLastTimer = nullptr;

    friend void CALLBACK applicationTickProcedure(HWND, UINT, UINT_PTR, DWORD);
};

// The message loop's guard against starvation: when more than two ticks have passed since the
// last tick, the application's timers run at once. Runs before each posted user or private
// message (0x400 to 0x7FFF) is dispatched.
void runStarvationGuard(Application& application);
} // namespace QX::UIA
