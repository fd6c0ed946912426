// A counting semaphore (at most 1000000 counts).
#pragma once

#include "win/Synch.h"

namespace QX::GP
{
class Semaphore
{
public:
    static constexpr LONG kMaximumCount = 1000000;

    explicit Semaphore(int initialCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one count; false at the maximum or without a semaphore.
    bool release();
    // Takes one count, waiting as long as it takes.
    void wait();

    HANDLE getHandle() const { return m_hSemaphore; }

private:
    HANDLE m_hSemaphore = nullptr;
};
} // namespace QX::GP
