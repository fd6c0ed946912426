// The threads' message queues, for the stand-in's own areas.
#pragma once

#include "win/Messages.h"

#include <functional>
#include <memory>

namespace qxwin::detail
{
// A message sent to a window of another thread, waiting in that thread's queue.
struct tSentMessage
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // Keeps the data that lParam points to alive until the message has been handled.
    std::shared_ptr<const void> payload;
    bool done = false;
    LRESULT result = 0;
    // Work of the stand-in that must run on the window's thread; it takes the place of the
    // message.
    std::function<void()> task;
};

// Makes sure the calling thread has a queue; it goes when the thread ends.
void ensureMessageQueue();

// Queues a sent message for the thread; false when that thread has no queue.
bool queueSentMessage(DWORD thread, std::shared_ptr<tSentMessage> message);

// Waits until a queued message has been handled (or its thread has ended, giving 0), handling
// the messages sent to the calling thread meanwhile.
LRESULT waitForReply(const std::shared_ptr<tSentMessage>& message);

// Runs work on the thread of a window, in order with the messages sent to it, without waiting
// for it; false when there is no such window.
bool runOnWindowThread(HWND window, std::function<void()> task);

// Puts a message for a window at the front of its thread's posted messages (the characters of a
// key, which come before whatever was posted after it); false when there is no such window.
bool postMessageFirst(const MSG& message);

// Wakes every thread waiting for a message, to look again (a window became due for painting).
void wakeMessageQueues();

// Removes every timer of a window (the window is being destroyed).
void killWindowTimers(HWND window);

// The time of a message: milliseconds of the window system's clock.
DWORD messageTime();
} // namespace qxwin::detail
