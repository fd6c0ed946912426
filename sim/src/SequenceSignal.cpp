#include "sim/SequenceSignal.h"

namespace QX::SIM
{

namespace
{
constexpr uint32_t kCounterBits = 20;
constexpr uint32_t kCounterMask = (1u << kCounterBits) - 1;
} // namespace

int32_t sequenceSample(uint32_t channel, uint64_t frame)
{
    return static_cast<int32_t>(((channel + 1) << kCounterBits) |
                                (static_cast<uint32_t>(frame) & kCounterMask));
}

void SequenceChecker::check(int32_t sample)
{
    ++m_counts.samples;
    if (sample == 0)
    {
        ++m_counts.silent;
        if (m_locked)
            ++m_counts.dropouts;
        m_locked = false;
        return;
    }
    const uint32_t value = static_cast<uint32_t>(sample);
    const bool ofThisChannel = (value >> kCounterBits) == m_channel + 1;
    if (!m_locked)
    {
        if (ofThisChannel)
        {
            m_locked = true;
            m_expected = (value + 1) & kCounterMask;
            ++m_counts.matched;
        }
        return;
    }
    if (!ofThisChannel)
    {
        // One corrupted sample: the sequence is expected to go on behind it.
        ++m_counts.invalid;
        m_expected = (m_expected + 1) & kCounterMask;
        return;
    }
    if ((value & kCounterMask) == m_expected)
        ++m_counts.matched;
    else
        ++m_counts.jumps;
    m_expected = (value + 1) & kCounterMask;
}

void SequenceChecker::reset()
{
    m_locked = false;
    m_expected = 0;
    m_counts = {};
}

} // namespace QX::SIM
