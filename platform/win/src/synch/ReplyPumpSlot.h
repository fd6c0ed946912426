// The reply pump a waitable object was last handed by a request that will signal it. It is held
// weakly: a connection that has gone leaves nothing to read.
#pragma once

#include "win/DeviceTransport.h"

#include <memory>
#include <mutex>

namespace qxwin::detail
{
class ReplyPumpSlot
{
public:
    void set(const std::shared_ptr<ReplyPump>& pump)
    {
        std::lock_guard guard(m_lock);
        m_pump = pump;
    }
    std::shared_ptr<ReplyPump> get() const
    {
        std::lock_guard guard(m_lock);
        return m_pump.lock();
    }

private:
    mutable std::mutex m_lock;
    std::weak_ptr<ReplyPump> m_pump;
};
} // namespace qxwin::detail
