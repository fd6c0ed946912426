/*
 * Base for objects that receive events and timers: dispatchEvent goes straight to the overridable
 * handleEvent, which handles nothing here, and timers are added to and removed from the
 * Application instance.
 */
#include "qx/uia/EventTarget.h"

#include "qx/uia/Application.h"

namespace QX::UIA
{
EventTarget::~EventTarget() = default;

bool EventTarget::dispatchEvent(int eventId, void* data)
{
    return handleEvent(eventId, data);
}

bool EventTarget::handleEvent(int eventId, void* data)
{
    return false;
}

ApplicationTimer* EventTarget::startTimer(int periodMs, int priority)
{
    Application* application = Application::getInstance();
    if (!application)
        return nullptr;
    // Whole ticks: up to one tick is one tick; above, the nearer multiple, an exact half down.
    const int tick = application->getTick();
    // With a tick of 10: 14 gives 10, 15 gives 10, 16 gives 20, and 0 or less gives 10.
    int period = tick;
    if (periodMs > tick)
    {
        const int whole = tick * (periodMs / tick);
        period = (periodMs - whole) * 2 > tick ? whole + tick : whole;
    }
    return application->addTimer(this, period, priority);
}

ApplicationTimer* EventTarget::stopTimer(ApplicationTimer* timer)
{
    // A timer of another target comes back unchanged; a removed one comes back null, for the
    // caller to store.
    if (!timer || timer->target != this)
        return timer;
    if (Application* application = Application::getInstance())
        application->removeTimer(timer);
    return nullptr;
}
} // namespace QX::UIA
