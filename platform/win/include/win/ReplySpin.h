// Whether a thread that waits for a reply from the driver host looks for it for a moment before
// it goes to sleep.
//
// The driver answers most requests at once: with a processor free for the host, the reply is
// back within tens of microseconds. A thread that sleeps for it pays a context switch out and one
// back in, which costs it about 100 us of processor time on a quiet machine of this kind and more
// on a loaded one, and a program that polls the driver (the control panel's status poll) pays
// that for every request. So a waiter first looks for the reply, without sleeping, for up to the
// look limit, and sleeps only when it has not come by then.
//
// Requests that the driver holds until something happens come back much later, and looking for
// them is wasted. Three waits in a row that looked in vain make the next wait on that connection
// sleep at once; each further look in vain doubles the waits that sleep at once, up to 64. A wait
// that finds its reply while it looks ends that.
//
// Only the thread that reads a connection's replies (the reply pump's reader) uses its state.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace qxwin
{
class ReplySpin
{
public:
    static constexpr std::uint32_t kMissesBeforeBackingOff = 3;
    static constexpr std::uint32_t kMaxSkipped = 64;

    // Whether the coming wait looks before it sleeps; a wait that does must report how that
    // ended with looked.
    bool shouldLook()
    {
        if (m_nSkip == 0)
            return true;
        --m_nSkip;
        return false;
    }

    // The wait found its reply while it looked (found), or the look limit passed first.
    void looked(bool found)
    {
        if (found)
        {
            m_nMisses = 0;
            m_nBackOff = 0;
            return;
        }
        if (++m_nMisses < kMissesBeforeBackingOff)
            return;
        m_nBackOff = m_nBackOff == 0 ? 1 : std::min(m_nBackOff * 2, kMaxSkipped);
        m_nSkip = m_nBackOff;
    }

private:
    std::uint32_t m_nMisses = 0;  // looks in vain in a row
    std::uint32_t m_nBackOff = 0; // waits to sleep at once after the last look in vain
    std::uint32_t m_nSkip = 0;    // of those, the ones still to come
};

// How long a waiter looks for a reply before it sleeps: 200 us, which the replies of a host
// with a processor to run on come well within.
std::chrono::nanoseconds replyLookLimit();

// Sets the look limit for the whole process; zero never looks. Tests use it to take the waits'
// two ways for certain (looking until the reply comes, or sleeping at once).
void setReplyLookLimit(std::chrono::nanoseconds limit);
} // namespace qxwin
