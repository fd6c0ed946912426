// Framework I/O targets, for code that adds a kind of target (USB pipes and devices): the
// framework keeps state, sent requests, cancellation and time-outs; the target's own code
// carries each request out and completes it.
#pragma once

#include <km/fx/FxRequest.h>

#include <vector>

namespace km::fx
{

class FxIoTarget : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::IoTarget;

    explicit FxIoTarget(ObjectKind kind = ObjectKind::IoTarget);
    ~FxIoTarget() override;

    WDF_IO_TARGET_STATE targetState() const;
    NTSTATUS startTarget();
    // With an action other than leaving sent I/O pending (PASSIVE_LEVEL only), returns once
    // every sent request has come back and its completion routine has returned.
    void stopTarget(WDF_IO_TARGET_SENT_IO_ACTION action);

    // Sends a request formatted for this target; FALSE when refused (status set).
    bool send(FxRequest* request, const WDF_REQUEST_SEND_OPTIONS* options);
    bool cancelSent(FxRequest* request);
    size_t sentCount() const;

    // The target's code finishes a sent request, from any context at or below DISPATCH_LEVEL.
    // The completion routine runs in that context.
    void completeSent(FxRequest* request, NTSTATUS status, ULONG_PTR information);

    // Whether any target kind is this one (for typed lookups of derived kinds).
    static FxIoTarget* fromHandle(const void* handle, const char* routine);

protected:
    // Carries out a request: STATUS_PENDING when it will complete through completeSent
    // (possibly already has), an error when it refuses it outright.
    virtual NTSTATUS submit(FxRequest& request) = 0;
    // Asks for an early end of a sent request; it still completes through completeSent.
    virtual void cancel(FxRequest& request) = 0;
    virtual NTSTATUS onStart() { return STATUS_SUCCESS; }
    virtual void onStop(WDF_IO_TARGET_SENT_IO_ACTION action) {}
    void dispose() override;

private:
    // Whether sent requests have all come back, not counting completions that run on the
    // calling thread (a stop from inside a completion routine does not wait for itself).
    bool sentIoDrained() const;

    WDF_IO_TARGET_STATE m_state = WdfIoTargetStarted;
    std::vector<FxRequest*> m_sent;
    size_t m_completing = 0; // completions taken off m_sent whose routine has not yet returned
};

} // namespace km::fx
