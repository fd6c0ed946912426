// Framework I/O queues.
#pragma once

#include <km/fx/FxObject.h>

#include <deque>
#include <functional>

namespace km::fx
{

class FxDevice;
class FxFileObject;
class FxRequest;

class FxQueue : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Queue;

    FxQueue(FxDevice* device, const WDF_IO_QUEUE_CONFIG& config);
    ~FxQueue() override;

    FxDevice* queueDevice() const { return m_device; }
    const WDF_IO_QUEUE_CONFIG& config() const { return m_config; }
    bool powerManaged() const { return m_powerManaged; }

    // A request arrives (from a process, or forwarded). A queue that does not accept
    // completes it (arrival) or refuses it (forwarding, the status tells why).
    void arrive(FxRequest* request);
    NTSTATUS acceptForwarded(FxRequest* request);
    // Presents waiting requests while the queue may dispatch.
    void dispatch();
    // The same, from a system worker thread, when a request left the driver.
    void dispatchLater();

    void start();
    void stop(std::function<void()> done);
    void purge(std::function<void()> done);
    void drain(std::function<void()> done);
    // Blocks (PASSIVE_LEVEL) until the queue holds nothing for the driver (purge, stop) or
    // nothing at all (drain).
    void waitIdle(bool includeWaiting);
    ULONG state(ULONG* waiting, ULONG* owned);

    NTSTATUS retrieveNext(FxFileObject* file, FxRequest** request);
    NTSTATUS find(FxRequest* after, FxFileObject* file, WDF_REQUEST_PARAMETERS* parameters,
                  FxRequest** request);
    NTSTATUS retrieveFound(FxRequest* found, FxRequest** request);

    // A request the queue presented left the driver (completed, forwarded, requeued).
    void ownedRequestLeft(FxRequest* request);
    void requeue(FxRequest* request);
    void cancelWaiting(FxRequest* request);
    void cancelWaitingOf(FxFileObject* file);

    // Power and removal, driven by the PnP manager.
    void powerDown(ULONG stopAction);
    void powerUp();
    void purgeForRemoval();

protected:
    void dispose() override;

private:
    bool mayDispatch() const;
    void present(FxRequest* request);
    void awaitPresentation(const FxRequest* request);
    void stopOwned(ULONG stopAction);
    void checkIdleCallbacks();
    size_t countOwned() const;

    FxDevice* m_device;
    WDF_IO_QUEUE_CONFIG m_config;
    bool m_powerManaged;
    std::deque<FxRequest*> m_waiting;
    std::vector<FxRequest*> m_owned;
    // Taken from m_waiting by a dispatching thread and not yet through present(): a caller
    // whose request another thread took waits for it here before DeviceIoControl returns.
    std::vector<const FxRequest*> m_presenting;
    unsigned m_arrivalsWaiting = 0;
    bool m_accepting = true;
    bool m_dispatching = true;
    bool m_powerHeld = false;
    std::function<void()> m_whenIdle;  // stop or purge: nothing owned
    std::function<void()> m_whenEmpty; // drain: nothing waiting or owned
};

} // namespace km::fx
