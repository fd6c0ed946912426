// The in-process transport between the Win32 stand-in and the kernel stand-in of this process.
//
// While an InProcessKernel exists, CreateFileW opens the enabled device interfaces of the kernel
// stand-in, DeviceIoControl carries buffered requests to their drivers (as the user process that
// this object plays), SetupAPI lists the interfaces, and their arrivals and removals are
// broadcast as WM_DEVICECHANGE from a thread of the transport's own, so they reach the
// notification windows through their message queues, as on the platform.
//
// On the virtual clock the kernel is single-threaded: every entry of a user thread into it
// (opening, starting and cancelling requests, closing) and every step of the clock is taken
// under one lock, and a user-mode wait with a time-out lets virtual time pass instead of
// sleeping, so a 500 ms time-out is 500 ms of virtual time. A test that runs the clock or plugs
// devices while other threads use the kernel does it inside enter().
//
// Plain C++ types only, so user-mode tests include it beside the Win32 stand-in's headers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace winkm
{
class InProcessKernel
{
public:
    // The kernel stand-in must be booted (km::VirtualKernel or bootRealTimeKernel).
    InProcessKernel();
    // Handles still open stay valid but fail their requests (ERROR_INVALID_HANDLE); requests
    // still running complete as cancelled. Must go before the kernel shuts down.
    ~InProcessKernel();
    InProcessKernel(const InProcessKernel&) = delete;
    InProcessKernel& operator=(const InProcessKernel&) = delete;

    // Runs routine with the kernel to itself.
    void enter(const std::function<void()>& routine);

    // Returns once every arrival and removal so far has been broadcast.
    void flushNotifications();

    // Requests that reached a driver and have not completed.
    std::size_t runningRequests() const;

    struct tState;

private:
    std::shared_ptr<tState> m_state;
};
} // namespace winkm
