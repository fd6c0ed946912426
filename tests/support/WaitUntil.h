// Waiting for what another thread or process does in its own time: one guard for every suite, a
// minute, long enough for a machine busy with other builds and tests. It guards against a hang
// and never measures speed: a test that needs "soon" must wait on something the code makes
// visible, not on this running out.
#pragma once

#include <chrono>
#include <thread>

namespace qxtest
{
inline constexpr std::chrono::minutes kHangGuard{1};

// Checks condition until it holds; false when it still does not once the guard has run out.
// condition is called once more after the guard, so a last change is not missed.
template <class Condition> bool waitUntil(Condition&& condition)
{
    const auto guard = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > guard)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace qxtest
