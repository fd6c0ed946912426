// Everything in the user interface that reacts to something is an event target: an event is an
// integer identifier and a pointer to the record that the identifier fixes (Events.h), sent
// synchronously; the answer says whether the target handled it.
#pragma once

namespace QX::UIA
{
struct ApplicationTimer;

class EventTarget
{
public:
    EventTarget() = default;
    virtual ~EventTarget();

    // What senders call; reroutes where a class needs to (the application). Calls handleEvent.
    virtual bool dispatchEvent(int eventId, void* data);
    // What classes override to react; false.
    virtual bool handleEvent(int eventId, void* data);

    // Starts a timer of this target on the application's tick, its period rounded to whole
    // ticks (Application.h); null without an application.
    ApplicationTimer* startTimer(int periodMs, int priority);
    // Stops a timer of this target and answers null; any other timer (or null) is answered
    // unchanged.
    ApplicationTimer* stopTimer(ApplicationTimer* timer);
};
} // namespace QX::UIA
