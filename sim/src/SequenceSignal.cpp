/*
 * Makes test samples that carry the channel number plus one above a wrapping frame counter, and
 * resets the checker of such samples.
 */
#include "sim/SequenceSignal.h"

namespace QX::SIM
{

int32_t sequenceSample(uint32_t channel, uint64_t frame)
{
    return static_cast<int32_t>(((channel + 1) << kSequenceCounterBits) |
                                (static_cast<uint32_t>(frame) & kSequenceCounterMask));
}

void SequenceChecker::reset()
{
    m_locked = false;
    m_expected = 0;
    m_counts = {};
}

} // namespace QX::SIM
