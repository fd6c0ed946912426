#pragma once
// A test signal that lets the device tell lost, repeated or corrupted sample frames from good ones:
// channel ch carries, in frame k, the 24-bit value ((ch + 1) << 20) | (k mod 2^20). It is never
// zero, so silence before, between and after it is told apart from the signal.

#include <cstdint>

namespace QX::SIM
{

constexpr uint32_t kSequenceCounterBits = 20;
constexpr uint32_t kSequenceCounterMask = (1u << kSequenceCounterBits) - 1;

int32_t sequenceSample(uint32_t channel, uint64_t frame);

struct tSequenceCounts
{
    uint64_t samples = 0;  // every sample looked at
    uint64_t silent = 0;   // zero samples
    uint64_t matched = 0;  // samples that continued the sequence
    uint64_t jumps = 0;    // sequence samples out of turn (lost or repeated frames)
    uint64_t invalid = 0;  // non-zero samples that are no sequence sample of this channel
    uint64_t dropouts = 0; // runs of silence that interrupted the sequence
};

// Follows one channel. Before the first sequence sample (and after a run of silence) it waits for
// the sequence to start again without counting what it sees as faults.
class SequenceChecker
{
public:
    explicit SequenceChecker(uint32_t channel = 0) : m_channel(channel) {}

    void check(int32_t sample);
    const tSequenceCounts& counts() const { return m_counts; }
    bool locked() const { return m_locked; }
    void reset();

private:
    uint32_t m_channel;
    bool m_locked = false;
    uint32_t m_expected = 0;
    tSequenceCounts m_counts;
};

// Inline: the device checks every sample of the out stream.
inline void SequenceChecker::check(int32_t sample)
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
    const bool ofThisChannel = (value >> kSequenceCounterBits) == m_channel + 1;
    if (!m_locked)
    {
        if (ofThisChannel)
        {
            m_locked = true;
            m_expected = (value + 1) & kSequenceCounterMask;
            ++m_counts.matched;
        }
        return;
    }
    if (!ofThisChannel)
    {
        // One corrupted sample: the sequence is expected to go on behind it.
        ++m_counts.invalid;
        m_expected = (m_expected + 1) & kSequenceCounterMask;
        return;
    }
    if ((value & kSequenceCounterMask) == m_expected)
        ++m_counts.matched;
    else
        ++m_counts.jumps;
    m_expected = (value + 1) & kSequenceCounterMask;
}

} // namespace QX::SIM
