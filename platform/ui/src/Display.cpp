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

DisplayBackend* startBackend()
{
    // The backend lives for the rest of the process: windows of static objects may still use it
    // while the process ends. QX_DISPLAY_BACKEND chooses; without it a set DISPLAY means X11.
    static DisplayBackend* backend = []
    {
        const char* chosen = std::getenv("QX_DISPLAY_BACKEND");
        const char* screen = std::getenv("DISPLAY");
        if (chosen && std::strcmp(chosen, "headless") != 0 && std::strcmp(chosen, "x11") != 0)
            std::fprintf(stderr, "QX_DISPLAY_BACKEND=%s is unknown; using headless\n", chosen);
        const bool wantsX11 = chosen ? std::strcmp(chosen, "x11") == 0 : screen && *screen;
        DisplayBackend* made = nullptr;
        if (wantsX11)
        {
            made = x11::openX11Backend().release();
            if (!made)
                std::fprintf(stderr, "the X display \"%s\" cannot be opened; using headless\n",
                             screen ? screen : "");
        }
        if (!made)
            made = new HeadlessBackend;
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
std::vector<int> DisplayBackend::eventDescriptors()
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
