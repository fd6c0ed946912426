// The kernel object behind an event handle.
#pragma once

#include "../handles/KernelObject.h"
#include "EventFd.h"
#include "ReplyPumpSlot.h"

namespace qxwin::detail
{
class EventObject : public Waitable
{
public:
    EventObject(bool manualReset, bool initialState);
    EventObject(int adoptedFd, bool manualReset);

    bool isValid() const { return m_signal.isValid(); }
    bool isManualReset() const { return m_bManualReset; }

    bool set() { return m_signal.add(1); }
    // Drains the counter; an event that is not signalled stays so.
    void reset();

    int pollFd() const override { return m_signal.fd(); }
    bool tryAcquire() override;

    void setReplyPump(const std::shared_ptr<ReplyPump>& pump) { m_pump.set(pump); }
    std::shared_ptr<ReplyPump> replyPump() const override { return m_pump.get(); }

private:
    EventFd m_signal;
    bool m_bManualReset;
    // One read takes the whole counter of an eventfd made here; one made elsewhere may count in
    // semaphore mode, where each read takes one.
    bool m_bOwnSignal;
    ReplyPumpSlot m_pump;
};
} // namespace qxwin::detail
