// The display port of the window stand-in: one interface, one backend per process, chosen when
// first needed from QX_DISPLAY_BACKEND ("headless" or "x11"; x11 when it is not set). A display
// that cannot be opened (DISPLAY unset, or its server not reached) ends the process as a failure.
//
// The backend owns the clock of the window system (performance counter, tick counts, window
// timers), one framebuffer per visible window, the monitors and the keyboard layout, and carries
// shell requests to the desktop. Input reaches the stand-in through its DisplaySink.
#pragma once

#include "ui/DisplaySink.h"
#include "ui/Framebuffer.h"
#include "ui/KeyboardLayout.h"
#include "ui/MenuModel.h"
#include "ui/MessageBoxRequest.h"
#include "ui/Monitors.h"
#include "ui/ShellRequest.h"
#include "ui/TrayIcon.h"
#include "ui/WindowFrame.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace qxui
{
class DisplayBackend
{
public:
    virtual ~DisplayBackend() = default;

    virtual const char* name() const = 0;

    // The clock, in 100 ns units; never goes backwards. A virtual clock moves only through
    // advanceTo (the stand-in moves it to the next due timer of an idle thread); a real clock
    // moves by itself and advanceTo does nothing.
    virtual std::int64_t now() = 0;
    virtual bool isVirtualClock() const = 0;
    virtual void advanceTo(std::int64_t time) = 0;

    // Framebuffers of visible windows, of their client size. surface gives null for a window
    // without one; the pointer stays valid until destroySurface and is used under surfaceLock.
    virtual void createSurface(WindowId window, int width, int height) = 0;
    virtual void resizeSurface(WindowId window, int width, int height) = 0;
    virtual void destroySurface(WindowId window) = 0;
    virtual Framebuffer* surface(WindowId window) = 0;
    virtual std::recursive_mutex& surfaceLock() = 0;
    // The pixels of area changed; the backend shows them.
    virtual void present(WindowId window, const tRect& area) = 0;

    virtual std::vector<tMonitor> monitors() = 0;
    virtual tDesktop desktop() = 0;
    virtual const KeyboardLayout& keyboardLayout() = 0;

    // Opens a document or address; the platform's result (above 32 is success).
    virtual int shellExecute(const tShellRequest& request) = 0;

    // What a backend with real windows needs; the headless backend keeps only framebuffers.
    // A visible window's place, frame and state: called after createSurface and whenever one of
    // them changes while the window is visible.
    virtual void placeWindow(WindowId window, const tWindowFrame& frame);
    // The window that holds the stand-in's capture (0: none) gets every pointer event.
    virtual void setCapture(WindowId window);
    // The window goes in front of the others and takes the keyboard; of a window a modal box
    // holds, the box, which stays above it, takes the keyboard.
    virtual void activate(WindowId window);
    // The pointer's shape: a cursor of the platform (an IDC_* number), 0 for a blank pointer.
    virtual void setCursorShape(unsigned shape);
    // The keyboard moves to the window's menu bar (Alt alone or F10): its first item is lit, or
    // with a character the item that character underlines opens.
    virtual void keyMenu(WindowId window, char16_t character);
    // Shows a popup menu of the window at a screen point and waits for the user: the command id
    // chosen, or 0 when the menu closed without a choice.
    virtual unsigned trackPopupMenu(WindowId owner, const tMenuModel& menu, int x, int y) = 0;
    // Adds, changes or removes an icon of the notification area; false when there is no
    // notification area to show it in, or no such icon. A change succeeds only while the area
    // shows the icon.
    virtual bool trayIcon(eTrayAction action, const tTrayIcon& icon) = 0;

    // A message box of the window stand-in (MessageBoxW). A display that shows no windows
    // answers it at once with one of its answers; a display with real windows returns 0, and
    // the stand-in shows the box as a window of its own.
    virtual int answerMessageBox(const tMessageBoxRequest& box);

    // A display with a connection of its own: the descriptors that become readable when input
    // may be waiting (none for a display without one). A thread that waits for a message waits
    // on them too, and calls dispatchEvents when one is readable: that reads what arrived and
    // reports it to the sink on the calling thread. The backend keeps them for its life.
    virtual std::span<const int> eventDescriptors();
    virtual void dispatchEvents();
};

// The backend of the process, started on first use.
DisplayBackend& display();
// Why the display that display() would start on cannot be had ("DISPLAY is not set", "the X
// display \":5\" cannot be opened"), or empty when it can: asked, without starting it, by
// programs whose windows are all hidden ones and so can do without a screen.
std::string displayUnavailable();
// The backend when one has started, else null (the clock calls use it to stay on the real clock
// in processes that show nothing).
DisplayBackend* activeDisplay();
} // namespace qxui
