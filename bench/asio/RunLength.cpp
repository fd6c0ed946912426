/*
 * Reads the run length from the environment, and keeps the calling thread dispatching its window
 * messages while a benchmark streams.
 */
#include "RunLength.h"

#include "win/Messages.h"

#include <cstdlib>
#include <thread>

namespace asiobench
{
double benchSeconds(double fallback)
{
    const char* text = std::getenv("QX_BENCH_SECONDS");
    // atof gives 0 for text that is not a number, and the check below turns that into fallback.
    const double seconds = text ? std::atof(text) : fallback;
    return seconds > 0 ? seconds : fallback;
}

void pumpMessagesFor(std::chrono::steady_clock::duration length)
{
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end)
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // Sleeping between drains keeps the pump from spinning, so the loop can overrun length by
        // about one sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace asiobench
