#include "ui/DisplayBackend.h"
#include "ui/HeadlessBackend.h"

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
    // while the process ends. QX_DISPLAY_BACKEND=x11 (or DISPLAY) asks for the X11 backend, which
    // is not built yet, so every process gets the headless one.
    static DisplayBackend* backend = []
    {
        const char* chosen = std::getenv("QX_DISPLAY_BACKEND");
        if (chosen && std::strcmp(chosen, "headless") != 0 && std::strcmp(chosen, "x11") != 0)
            std::fprintf(stderr, "QX_DISPLAY_BACKEND=%s is unknown; using headless\n", chosen);
        DisplayBackend* made = new HeadlessBackend;
        g_active.store(made);
        return made;
    }();
    return backend;
}
} // namespace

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
