/*
 * Lets tests refuse chosen thread starts: each startHostThread call takes the next attempt number
 * under a lock and is refused when refuse() listed that number. Started threads are counted in an
 * atomic until their body returns.
 */
#include "RefusingThreadStart.h"

#include "ThreadStart.h"

#include <atomic>
#include <mutex>

namespace refusingthreads
{
namespace
{
std::mutex g_lock;
std::set<std::size_t> g_refused;
std::size_t g_attempts = 0;
std::atomic<std::size_t> g_running{0};
} // namespace

void refuse(std::set<std::size_t> refused)
{
    std::lock_guard guard(g_lock);
    g_refused = std::move(refused);
    g_attempts = 0;
}

std::size_t running()
{
    return g_running.load();
}

std::size_t attempts()
{
    std::lock_guard guard(g_lock);
    return g_attempts;
}
} // namespace refusingthreads

bool startHostThread(std::thread& thread, std::function<void()> body)
{
    {
        std::lock_guard guard(refusingthreads::g_lock);
        // The number advances on refused attempts too. Example: after refuse({1}), attempt 0
        // starts, attempt 1 is refused and attempt 2 starts.
        if (refusingthreads::g_refused.count(refusingthreads::g_attempts++) != 0)
            return false;
    }
    // Counted before the thread exists, so running() never misses a thread that has just started.
    ++refusingthreads::g_running;
    thread = std::thread(
        [body = std::move(body)]
        {
            body();
            --refusingthreads::g_running;
        });
    return true;
}
