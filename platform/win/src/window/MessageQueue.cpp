#include "MessageQueue.h"
#include "WindowObject.h"

#include "win/Errors.h"
#include "win/Messages.h"
#include "win/Threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace qxwin::detail
{
namespace
{
struct tQueue
{
    std::deque<std::shared_ptr<tSentMessage>> sent;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
};

// One lock and one condition for all queues: every change wakes every waiting thread, which
// then looks at what concerns it.
struct tQueues
{
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<DWORD, std::shared_ptr<tQueue>> byThread;
};

tQueues& queues()
{
    static tQueues* instance = new tQueues;
    return *instance;
}

// Removes the thread's queue when the thread ends; whoever waits for a reply from it gets 0.
struct tQueueOwner
{
    DWORD thread = 0;
    ~tQueueOwner()
    {
        if (!thread)
            return;
        tQueues& q = queues();
        std::lock_guard guard(q.lock);
        if (const auto it = q.byThread.find(thread); it != q.byThread.end())
        {
            for (const auto& message : it->second->sent)
                message->done = true;
            q.byThread.erase(it);
        }
        q.changed.notify_all();
    }
};

thread_local tQueueOwner t_queueOwner;

DWORD messageTime()
{
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::shared_ptr<tQueue> queueOf(tQueues& q, DWORD thread)
{
    const auto it = q.byThread.find(thread);
    return it == q.byThread.end() ? nullptr : it->second;
}

// Handles every message sent to the calling thread; the lock is held on entry and on return
// and left while a window procedure runs.
void handleSentMessages(std::unique_lock<std::mutex>& guard, tQueue& queue)
{
    while (!queue.sent.empty())
    {
        std::shared_ptr<tSentMessage> message = queue.sent.front();
        queue.sent.pop_front();
        guard.unlock();
        LRESULT result = 0;
        if (std::shared_ptr<WindowObject> window = findWindow(message->hwnd))
            result = window->procedure(message->hwnd, message->message, message->wParam,
                                       message->lParam);
        guard.lock();
        message->result = result;
        message->done = true;
        message->payload.reset();
        queues().changed.notify_all();
    }
}

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax)
{
    if (window && message.hwnd != window)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message.message >= filterMin && message.message <= filterMax;
}

// Takes (or copies) the first posted message that matches, or the quit message when nothing
// else is posted. The lock is held.
bool retrieve(tQueue& queue, LPMSG out, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it)
    {
        if (matches(*it, window, filterMin, filterMax))
        {
            *out = *it;
            if (remove)
                queue.posted.erase(it);
            return true;
        }
    }
    if (queue.quit && queue.posted.empty())
    {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, messageTime(), {}};
        if (remove)
            queue.quit = false;
        return true;
    }
    return false;
}
} // namespace

void ensureMessageQueue()
{
    if (t_queueOwner.thread)
        return;
    const DWORD thread = GetCurrentThreadId();
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    q.byThread.emplace(thread, std::make_shared<tQueue>());
    t_queueOwner.thread = thread;
}

bool queueSentMessage(DWORD thread, std::shared_ptr<tSentMessage> message)
{
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<tQueue> queue = queueOf(q, thread);
    if (!queue)
        return false;
    queue->sent.push_back(std::move(message));
    q.changed.notify_all();
    return true;
}

LRESULT waitForReply(const std::shared_ptr<tSentMessage>& message)
{
    tQueues& q = queues();
    std::unique_lock guard(q.lock);
    for (;;)
    {
        if (message->done)
            return message->result;
        if (t_queueOwner.thread)
        {
            std::shared_ptr<tQueue> own = queueOf(q, t_queueOwner.thread);
            if (own && !own->sent.empty())
            {
                handleSentMessages(guard, *own);
                continue;
            }
        }
        q.changed.wait(guard);
    }
}
} // namespace qxwin::detail

using namespace qxwin::detail;

namespace
{
BOOL getOrPeek(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage,
               bool wait)
{
    if (!message || (window && !IsWindow(window)))
    {
        SetLastError(message ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    ensureMessageQueue();
    tQueues& q = queues();
    std::unique_lock guard(q.lock);
    std::shared_ptr<tQueue> queue = queueOf(q, GetCurrentThreadId());
    for (;;)
    {
        handleSentMessages(guard, *queue);
        if (retrieve(*queue, message, window, filterMin, filterMax,
                     (removeMessage & PM_REMOVE) != 0))
            return TRUE;
        if (!wait)
            return FALSE;
        q.changed.wait(guard);
    }
}
} // namespace

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    const BOOL result = getOrPeek(message, window, filterMin, filterMax, PM_REMOVE, true);
    if (result == -1)
        return -1;
    return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
    const BOOL result = getOrPeek(message, window, filterMin, filterMax, removeMessage, false);
    return result == TRUE ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* message)
{
    if (!message || !message->hwnd)
        return 0;
    std::shared_ptr<WindowObject> window = findWindow(message->hwnd);
    if (!window || window->ownerThread != GetCurrentThreadId())
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return window->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL TranslateMessage(const MSG* message)
{
    return FALSE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD thread = 0;
    if (window)
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        thread = object->ownerThread;
    }
    else
    {
        ensureMessageQueue();
        thread = GetCurrentThreadId();
    }
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<tQueue> queue = queueOf(q, thread);
    if (!queue)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    queue->posted.push_back(MSG{window, message, wParam, lParam, messageTime(), {}});
    q.changed.notify_all();
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (object->ownerThread == GetCurrentThreadId())
        return object->procedure(window, message, wParam, lParam);
    auto sent = std::make_shared<tSentMessage>();
    sent->hwnd = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    if (!queueSentMessage(object->ownerThread, sent))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return waitForReply(sent);
}

void PostQuitMessage(int exitCode)
{
    ensureMessageQueue();
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    if (std::shared_ptr<tQueue> queue = queueOf(q, GetCurrentThreadId()))
    {
        queue->quit = true;
        queue->quitCode = exitCode;
    }
    q.changed.notify_all();
}
