// Waiting for what another process does in its own time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace hosttest
{
// Checks condition until it holds; false when it still does not after a minute (a guard against
// a hang, never a measure of speed).
inline bool waitUntil(const std::function<bool()>& condition)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace hosttest
