/*
 * Each call is passed to a StreamingMachine kept behind a private impl, so the header needs no
 * streaming types; the device queries reach that machine's device member.
 */
#include "KernelMachine.h"

#include "StreamingMachine.h"

namespace asiokernel
{
struct KernelMachine::tImpl
{
    streaming::StreamingMachine machine;
};

KernelMachine::KernelMachine() : m_impl(std::make_unique<tImpl>()) {}

KernelMachine::~KernelMachine() = default;

tDriverStatus KernelMachine::status()
{
    return m_impl->machine.status();
}

void KernelMachine::setRate(std::uint32_t rate)
{
    m_impl->machine.setRate(rate);
}

std::vector<std::int32_t> KernelMachine::recordedFrames() const
{
    return m_impl->machine.device->recordedFrames();
}

bool KernelMachine::isStreamingAt(std::uint32_t rate) const
{
    // A device that streams at another rate answers false, as does a stopped one at this rate.
    return m_impl->machine.device->isStreaming() && m_impl->machine.device->sampleRate() == rate;
}
} // namespace asiokernel
