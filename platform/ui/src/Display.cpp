#include "ui/DisplayBackend.h"
#include "ui/HeadlessBackend.h"
#include "x11/X11Backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qxui
{
namespace
{
std::atomic<DisplaySink*>& sinkSlot()
{
    static std::atomic<DisplaySink*> sink{nullptr};
    return sink;
}

std::atomic<DisplayBackend*> g_active{nullptr};

template <class... Args> [[noreturn]] void endWithoutDisplay(const char* format, Args... args)
{
    std::fflush(stdout);
    std::fprintf(stderr, format, args...);
    std::fflush(stderr);
    std::_Exit(1);
}

DisplayBackend* startBackend()
{
    // The backend lives for the rest of the process: windows of static objects may still use it
    // while the process ends. QX_DISPLAY_BACKEND chooses; without it the display is X11's, at
    // DISPLAY. The headless display runs only when asked for: a program for people that ran
    // invisibly would take every later start of itself over through the single-instance
    // handover. A display that cannot be opened ends the process as a failure, with no teardown
    // (other threads may be waiting on the display that never came).
    static DisplayBackend* backend = []
    {
        const char* chosen = std::getenv("QX_DISPLAY_BACKEND");
        const char* screen = std::getenv("DISPLAY");
        DisplayBackend* made = nullptr;
        if (chosen && std::strcmp(chosen, "headless") == 0)
            made = new HeadlessBackend;
        else if (chosen && std::strcmp(chosen, "x11") != 0)
            endWithoutDisplay("QX_DISPLAY_BACKEND=%s is unknown (headless or x11)\n", chosen);
        else if (!screen || !*screen)
            endWithoutDisplay("%s", "no display: DISPLAY is not set (QX_DISPLAY_BACKEND=headless "
                                    "runs without one)\n");
        else if (!(made = x11::openX11Backend().release()))
            endWithoutDisplay("the X display \"%s\" cannot be opened\n", screen);
        g_active.store(made);
        return made;
    }();
    return backend;
}
} // namespace

void DisplayBackend::placeWindow(WindowId, const tWindowFrame&) {}
void DisplayBackend::setCapture(WindowId) {}
void DisplayBackend::activate(WindowId) {}
void DisplayBackend::setCursorShape(unsigned) {}
void DisplayBackend::keyMenu(WindowId, char16_t) {}
std::span<const int> DisplayBackend::eventDescriptors()
{
    return {};
}
void DisplayBackend::dispatchEvents() {}
int DisplayBackend::answerMessageBox(const tMessageBoxRequest&)
{
    return 0;
}

void setDisplaySink(DisplaySink* sink)
{
    sinkSlot().store(sink);
}

DisplaySink* displaySink()
{
    return sinkSlot().load();
}

DisplayBackend& display()
{
    return *startBackend();
}

std::string displayUnavailable()
{
    if (g_active.load())
        return {};
    const char* chosen = std::getenv("QX_DISPLAY_BACKEND");
    if (chosen && std::strcmp(chosen, "headless") == 0)
        return {};
    if (chosen && std::strcmp(chosen, "x11") != 0)
        return "QX_DISPLAY_BACKEND=" + std::string(chosen) + " is unknown (headless or x11)";
    const char* screen = std::getenv("DISPLAY");
    if (!screen || !*screen)
        return "DISPLAY is not set";
    if (!x11::x11DisplayReachable())
        return "the X display \"" + std::string(screen) + "\" cannot be opened";
    return {};
}

DisplayBackend* activeDisplay()
{
    return g_active.load();
}

HeadlessBackend& headless()
{
    auto* backend = dynamic_cast<HeadlessBackend*>(&display());
    if (!backend)
    {
        std::fprintf(stderr, "the headless display was asked for while %s runs\n",
                     display().name());
        std::abort();
    }
    return *backend;
}
} // namespace qxui
