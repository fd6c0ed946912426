// Asynchronous events: any thread may post an event to a registered target by its id; the event
// is delivered on the thread that runs the layer's message loop (the thread that created the
// hidden async window), under the registry's lock.
#pragma once

#include "qx/uia/EventTarget.h"

namespace QX::UIA
{
// The layer's start-up step: the registry lock, the window class
// "QXAsyncEventTargetWndClass<registry address>" and the message-only window
// "AsyncEventTargetWindow" on the calling thread. False when one of them cannot be made.
bool initAsyncEvents();
// Destroys the window, unregisters the class and deletes the lock; nothing when not started.
void exitAsyncEvents();
bool asyncEventsStarted();

// Ids count from 1 and are never reused.
int registerAsyncTarget(EventTarget* target);
void unregisterAsyncTarget(int id);
// Callable from any thread; nothing while the async window does not exist.
void postAsyncEvent(int targetId, int eventId);
// The target's dispatchEvent(eventId, no record), under the lock; false for an id that is not
// registered.
bool deliverAsyncEvent(int eventId, int targetId);

// An event target that is registered while it lives and is reached by its id.
template <typename Base = EventTarget> class AsyncEventTarget : public Base
{
public:
    AsyncEventTarget() : m_nAsyncId(registerAsyncTarget(this)) {}
    ~AsyncEventTarget() override { unregisterAsyncTarget(m_nAsyncId); }
    AsyncEventTarget(const AsyncEventTarget&) = delete;
    AsyncEventTarget& operator=(const AsyncEventTarget&) = delete;

    int getAsyncId() const { return m_nAsyncId; }
    // Posts an event to this target (from any thread).
    void postEvent(int eventId) const { postAsyncEvent(m_nAsyncId, eventId); }

private:
    int m_nAsyncId;
};
} // namespace QX::UIA
