// How long a streaming benchmark runs, and what its thread does meanwhile.
#pragma once

#include <chrono>

namespace asiobench
{
// The seconds of QX_BENCH_SECONDS, or fallback when it is unset or not above 0.
double benchSeconds(double fallback);
// Dispatches the thread's window messages (the driver's notification window) for length.
void pumpMessagesFor(std::chrono::steady_clock::duration length);
} // namespace asiobench
