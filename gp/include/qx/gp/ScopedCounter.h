// Counts the scopes that are open on a counter, such as the dispatch depth of an event loop.
#pragma once

namespace QX::GP
{
class ScopedCounter
{
public:
    // A null counter counts nothing.
    explicit ScopedCounter(int* counter) : m_pCounter(counter)
    {
        if (m_pCounter)
            ++*m_pCounter;
    }
    ~ScopedCounter()
    {
        if (m_pCounter)
            --*m_pCounter;
    }
    ScopedCounter(const ScopedCounter&) = delete;
    ScopedCounter& operator=(const ScopedCounter&) = delete;

private:
    int* m_pCounter;
};
} // namespace QX::GP
