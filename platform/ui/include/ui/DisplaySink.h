// What a display backend reports to the window stand-in: input that reached one of its windows.
// The stand-in registers the one sink of the process when it loads; a backend calls it from any
// thread (the stand-in posts the matching messages to the window's thread).
#pragma once

#include <cstdint>

namespace qxui
{
// A window's handle value; 0 names no window.
using WindowId = std::uintptr_t;

class DisplaySink
{
public:
    virtual ~DisplaySink() = default;

    // A key went down (again, when it repeats) or up. The key state changes even for no window.
    virtual void keyEvent(WindowId window, unsigned virtualKey, bool down) = 0;
    // Button 1 left, 2 right, 4 middle; client coordinates.
    virtual void mouseButton(WindowId window, int x, int y, unsigned button, bool down) = 0;
    virtual void mouseMove(WindowId window, int x, int y) = 0;
    // delta: 120 per notch, positive away from the user.
    virtual void mouseWheel(WindowId window, int x, int y, int delta, bool vertical) = 0;
    // The pointer left the window for no window of the process.
    virtual void mouseLeave(WindowId window) = 0;
    virtual void focusChanged(WindowId window, bool gained) = 0;
    virtual void captureLost(WindowId window) = 0;
    // The user opened a menu of the window (its menu bar's popup menu, or with systemMenu its
    // system menu) and chose the item with that command id.
    virtual void menuChoice(WindowId window, std::uintptr_t menu, unsigned commandId,
                            bool systemMenu) = 0;
};

// The sink of the process (null until the stand-in registers it).
void setDisplaySink(DisplaySink* sink);
DisplaySink* displaySink();
} // namespace qxui
