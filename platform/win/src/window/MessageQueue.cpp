#include "MessageQueue.h"
#include "WindowObject.h"
#include "WindowRendezvous.h"
#include "time/WindowClock.h"

#include "ui/HeadlessBackend.h"

#include "win/Errors.h"
#include "win/Messages.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/Timers.h"
#include "win/WindowSearch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace qxwin::detail
{
namespace
{
constexpr std::int64_t kClockTicksPerMillisecond = 10000;
// Ids of timers without a window, as the platform hands them out.
constexpr UINT_PTR kFirstThreadTimerId = 0x7FF0;

struct tTimer
{
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC procedure = nullptr;
    std::int64_t due = 0; // window-clock time
};

struct tQueue
{
    ~tQueue()
    {
        if (wakeFd >= 0)
            close(wakeFd);
    }
    std::deque<std::shared_ptr<tSentMessage>> sent;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    std::vector<tTimer> timers;
    UINT_PTR nextThreadTimerId = kFirstThreadTimerId;
    // A thread that waits on a display's connection waits on this descriptor beside it, so
    // that a change of the queues wakes it too; polling is set while it waits so.
    int wakeFd = -1;
    bool polling = false;
    // Set while the thread waits in GetMessageW for its queue to change.
    bool waiting = false;
};

// One lock for all queues: every change wakes every waiting thread (on the condition, or on
// its descriptor when it waits on a display), which then looks at what concerns it.
struct tQueues
{
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<DWORD, std::shared_ptr<tQueue>> byThread;

    // The lock is held.
    void notifyAll()
    {
        changed.notify_all();
        for (const auto& [thread, queue] : byThread)
        {
            if (!queue->polling)
                continue;
            const std::uint64_t one = 1;
            (void)!write(queue->wakeFd, &one, sizeof one);
        }
    }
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
        q.notifyAll();
    }
};

thread_local tQueueOwner t_queueOwner;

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
        if (message->task)
            message->task();
        else if (std::shared_ptr<WindowObject> window = findWindow(message->hwnd))
            result = window->procedure(message->hwnd, message->message, message->wParam,
                                       message->lParam);
        guard.lock();
        message->result = result;
        message->done = true;
        message->payload.reset();
        message->task = nullptr;
        queues().notifyAll();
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

bool timerMatches(const tTimer& timer, HWND window, UINT filterMin, UINT filterMax)
{
    return matches(MSG{timer.hwnd, WM_TIMER, 0, 0, 0, {}}, window, filterMin, filterMax);
}

// The earliest due time of the timers that the filter lets through; none without such timers.
std::optional<std::int64_t> nextTimerDue(const tQueue& queue, HWND window, UINT filterMin,
                                         UINT filterMax)
{
    std::optional<std::int64_t> due;
    for (const tTimer& timer : queue.timers)
    {
        if (timerMatches(timer, window, filterMin, filterMax) && (!due || timer.due < *due))
            due = timer.due;
    }
    return due;
}

// Takes (or copies) the first posted message that matches, or the quit message when nothing
// else is posted, then WM_PAINT of a window with a part to repaint, then WM_TIMER of a due
// timer. The lock is held.
bool retrieve(tQueue& queue, DWORD thread, LPMSG out, HWND window, UINT filterMin, UINT filterMax,
              bool remove)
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
    if (matches(MSG{window, WM_PAINT, 0, 0, 0, {}}, window, filterMin, filterMax))
    {
        if (HWND dirty = windowNeedingPaint(thread, window))
        {
            *out = MSG{dirty, WM_PAINT, 0, 0, messageTime(), {}};
            return true;
        }
    }
    const std::int64_t now = windowClockNow();
    for (tTimer& timer : queue.timers)
    {
        if (timer.due > now || !timerMatches(timer, window, filterMin, filterMax))
            continue;
        *out = MSG{timer.hwnd,    WM_TIMER, timer.id, reinterpret_cast<LPARAM>(timer.procedure),
                   messageTime(), {}};
        // Periods that passed meanwhile give this one message.
        if (remove)
            timer.due = now + std::int64_t(timer.elapse) * kClockTicksPerMillisecond;
        return true;
    }
    return false;
}

// The queue that holds a timer: the window's thread, or the calling thread for none.
std::shared_ptr<tQueue> timerQueue(tQueues& q, HWND window)
{
    if (!window)
        return queueOf(q, GetCurrentThreadId());
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object ? queueOf(q, object->ownerThread) : nullptr;
}
} // namespace

DWORD messageTime()
{
    return static_cast<DWORD>(windowClockNow() / kClockTicksPerMillisecond);
}

bool postMessageFirst(const MSG& message)
{
    std::shared_ptr<WindowObject> object = findWindow(message.hwnd);
    if (!object)
        return false;
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<tQueue> queue = queueOf(q, object->ownerThread);
    if (!queue)
        return false;
    queue->posted.push_front(message);
    q.notifyAll();
    return true;
}

void wakeMessageQueues()
{
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    q.notifyAll();
}

void killWindowTimers(HWND window)
{
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    for (auto& [thread, queue] : q.byThread)
    {
        std::erase_if(queue->timers, [window](const tTimer& t) { return t.hwnd == window; });
    }
}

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
    q.notifyAll();
    return true;
}

bool runOnWindowThread(HWND window, std::function<void()> task)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
        return false;
    auto message = std::make_shared<tSentMessage>();
    message->hwnd = window;
    message->task = std::move(task);
    return queueSentMessage(object->ownerThread, std::move(message));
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
[[noreturn]] void giveUpIdleWait(std::chrono::milliseconds limit)
{
    std::fprintf(stderr,
                 "GetMessageW: nothing was posted within %lld ms of real time and no timer is "
                 "due on the headless display's clock; the thread would wait for ever\n",
                 static_cast<long long>(limit.count()));
    std::abort();
}

// Waits until the display's connection has input, the queues change or the timer is due,
// whichever comes first, and dispatches what the display read. One poll waits for all three:
// no thread of the display reads the connection, and nothing is missed between looking at the
// queue and waiting, as a change made meanwhile has already written the queue's descriptor.
// The lock is held on entry and on return.
void waitOnDisplay(std::unique_lock<std::mutex>& guard, tQueue& queue,
                   qxui::DisplayBackend& display, std::span<const int> descriptors,
                   std::optional<std::int64_t> due)
{
    if (queue.wakeFd < 0)
        queue.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    queue.polling = true;
    const int wakeFd = queue.wakeFd;
    guard.unlock();
    // Kept from wait to wait: a message loop waits many times a second. Nothing of it is read
    // after the events are dispatched, which may wait again on this thread.
    thread_local std::vector<pollfd> fds;
    fds.clear();
    fds.push_back(pollfd{wakeFd, POLLIN, 0});
    for (const int descriptor : descriptors)
        fds.push_back(pollfd{descriptor, POLLIN, 0});
    timespec limit{};
    timespec* timeout = nullptr;
    if (due)
    {
        // The clock counts 100 ns units; the wait ends no earlier than the timer is due.
        const std::int64_t ticks = std::max<std::int64_t>(*due - windowClockNow(), 0);
        limit.tv_sec = static_cast<time_t>(ticks / 10000000);
        limit.tv_nsec = static_cast<long>(ticks % 10000000) * 100;
        timeout = &limit;
    }
    ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (fds[0].revents & POLLIN)
    {
        std::uint64_t count = 0;
        (void)!read(wakeFd, &count, sizeof count);
    }
    const bool input =
        std::any_of(fds.begin() + 1, fds.end(), [](const pollfd& fd) { return fd.revents != 0; });
    if (input)
        display.dispatchEvents();
    guard.lock();
    queue.polling = false;
}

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
    const DWORD thread = GetCurrentThreadId();
    std::shared_ptr<tQueue> queue = queueOf(q, thread);
    std::optional<std::chrono::steady_clock::time_point> idleDeadline;
    for (;;)
    {
        handleSentMessages(guard, *queue);
        if (retrieve(*queue, thread, message, window, filterMin, filterMax,
                     (removeMessage & PM_REMOVE) != 0))
            return TRUE;
        if (!wait)
            return FALSE;
        qxui::DisplayBackend* display = qxui::activeDisplay();
        const std::optional<std::int64_t> due = nextTimerDue(*queue, window, filterMin, filterMax);
        if (display && display->isVirtualClock())
        {
            if (due)
            {
                // Nothing else to do on this thread: the virtual clock runs to its next timer.
                guard.unlock();
                display->advanceTo(*due);
                guard.lock();
                continue;
            }
            auto* headless = dynamic_cast<qxui::HeadlessBackend*>(display);
            const std::chrono::milliseconds limit =
                headless ? headless->idleWaitLimit() : std::chrono::milliseconds(30000);
            if (!idleDeadline)
                idleDeadline = std::chrono::steady_clock::now() + limit;
            queue->waiting = true;
            const std::cv_status status = q.changed.wait_until(guard, *idleDeadline);
            queue->waiting = false;
            if (status == std::cv_status::timeout)
            {
                handleSentMessages(guard, *queue);
                if (retrieve(*queue, thread, message, window, filterMin, filterMax,
                             (removeMessage & PM_REMOVE) != 0))
                    return TRUE;
                giveUpIdleWait(limit);
            }
            continue;
        }
        if (display)
        {
            const std::span<const int> descriptors = display->eventDescriptors();
            if (!descriptors.empty())
            {
                waitOnDisplay(guard, *queue, *display, descriptors, due);
                continue;
            }
        }
        if (due)
        {
            const std::int64_t ticks = std::max<std::int64_t>(*due - windowClockNow(), 0);
            queue->waiting = true;
            q.changed.wait_for(guard, std::chrono::microseconds(ticks / 10 + 1));
            queue->waiting = false;
            continue;
        }
        queue->waiting = true;
        q.changed.wait(guard);
        queue->waiting = false;
    }
}
} // namespace

namespace qxwin
{
bool isWaitingForMessages(DWORD threadId)
{
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    const std::shared_ptr<tQueue> queue = queueOf(q, threadId);
    return queue && (queue->waiting || queue->polling);
}
} // namespace qxwin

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
    if (message && message->message == WM_TIMER && message->lParam)
    {
        // A timer procedure is called only while its timer is still set on this thread.
        const auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        bool set = false;
        {
            tQueues& q = queues();
            std::lock_guard guard(q.lock);
            if (std::shared_ptr<tQueue> queue = queueOf(q, GetCurrentThreadId()))
            {
                set = std::any_of(queue->timers.begin(), queue->timers.end(),
                                  [&](const tTimer& t) {
                                      return t.hwnd == message->hwnd && t.id == message->wParam &&
                                             t.procedure == procedure;
                                  });
            }
        }
        if (set)
            procedure(message->hwnd, WM_TIMER, message->wParam, messageTime());
        return 0;
    }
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
    q.notifyAll();
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (isRemoteWindow(window))
    {
        // Of the messages to another process only WM_COPYDATA carries its data along.
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (message != WM_COPYDATA || !data)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        return remoteCopyData(window, reinterpret_cast<HWND>(wParam), data->dwData, data->lpData,
                              data->cbData);
    }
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
    q.notifyAll();
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (window && !IsWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Timers run on the display's clock, which starts with the first of them.
    qxui::display();
    if (!window)
        ensureMessageQueue();
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<tQueue> queue = timerQueue(q, window);
    if (!queue)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                                 [&](const tTimer& t)
                                 { return t.hwnd == window && t.id == id && (window || id != 0); });
    if (existing == queue->timers.end())
    {
        if (!window)
            id = queue->nextThreadTimerId++;
        existing = queue->timers.insert(queue->timers.end(), tTimer{window, id});
    }
    existing->elapse = elapse;
    existing->procedure = procedure;
    existing->due = windowClockNow() + std::int64_t(elapse) * kClockTicksPerMillisecond;
    q.notifyAll();
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    tQueues& q = queues();
    std::lock_guard guard(q.lock);
    std::shared_ptr<tQueue> queue = timerQueue(q, window);
    if (!queue)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const std::size_t removed = std::erase_if(queue->timers, [&](const tTimer& t)
                                              { return t.hwnd == window && t.id == id; });
    if (!removed)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
