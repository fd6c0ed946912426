// Arrivals and removals of device interfaces, broadcast from a thread of their own so that the
// kernel's PnP work never runs a window's listeners in the middle of a start or removal.
#pragma once

#include <win/DeviceTransport.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace winkm
{
class InterfaceNotifications
{
public:
    InterfaceNotifications() = default;
    ~InterfaceNotifications() { stop(); }
    InterfaceNotifications(const InterfaceNotifications&) = delete;
    InterfaceNotifications& operator=(const InterfaceNotifications&) = delete;

    void start();
    // Broadcasts what is queued, then ends the thread.
    void stop();

    void post(bool removed, const qxwin::tInterfaceClass& interfaceClass, std::u16string path);
    // Returns once everything posted so far has been broadcast.
    void flush();

private:
    struct tChange
    {
        bool removed;
        qxwin::tInterfaceClass interfaceClass;
        std::u16string path;
    };

    void run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<tChange> m_queue;
    bool m_bDelivering = false;
    bool m_bRunning = false;
    bool m_bStopping = false;
    std::thread m_thread;
};
} // namespace winkm
