// Injected faults: the armed rules and which one acts on an event.
#include "ControllerState.h"

namespace QX::USB
{

using namespace detail;

// Walks the armed rules in the order they were injected and returns the first that matches the
// kind and endpoint and still has acts left. A matching rule first lets `skip` events pass and
// counts them in `seen`. Example: with skip 2 and count 1, the rule acts on the third match only
// and is then spent. Returns null when no rule acts. It takes no lock itself, and every caller
// shown holds `lock` around it.
const tFault* HostController::Impl::takeFault(eFault kind, uint8_t endpoint)
{
    for (ArmedFault& f : faults)
    {
        if (f.rule.kind != kind || f.acted >= f.rule.count)
            continue;
        if (f.rule.endpoint != kAnyEndpoint && f.rule.endpoint != endpoint)
            continue;
        if (f.seen < f.rule.skip)
        {
            ++f.seen;
            continue;
        }
        ++f.acted;
        return &f.rule;
    }
    return nullptr;
}

void HostController::injectFault(const tFault& fault)
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->faults.push_back(Impl::ArmedFault{fault, 0, 0});
}

void HostController::clearFaults()
{
    std::lock_guard guard(m_pImpl->lock);
    m_pImpl->faults.clear();
}

size_t HostController::faultsArmed() const
{
    std::lock_guard guard(m_pImpl->lock);
    size_t armed = 0;
    for (const Impl::ArmedFault& f : m_pImpl->faults)
    {
        // Spent rules stay in the list until clearFaults, so only rules with acts left are
        // counted.
        if (f.acted < f.rule.count)
            ++armed;
    }
    return armed;
}

} // namespace QX::USB
