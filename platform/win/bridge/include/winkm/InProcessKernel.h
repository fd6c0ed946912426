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
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace winkm
{
class InProcessKernel
{
public:
    // The kernel stand-in must be booted (km::VirtualKernel or bootRealTimeKernel). The
    // process it plays is a 64-bit one unless callerIs32Bit: then the drivers see every request
    // as one from a 32-bit process, and the words of a request's input are read 32 bits wide.
    explicit InProcessKernel(bool callerIs32Bit = false);
    // Handles still open stay valid but fail their requests (ERROR_INVALID_HANDLE); requests
    // still running complete as cancelled. Must go before the kernel shuts down.
    ~InProcessKernel();
    InProcessKernel(const InProcessKernel&) = delete;
    InProcessKernel& operator=(const InProcessKernel&) = delete;

    // Runs routine with the kernel to itself.
    void enter(const std::function<void()>& routine);

    // Returns once every arrival and removal so far has been broadcast.
    void flushNotifications();

    // What a request hands to a driver that resolves it in its view of this process, as the
    // socket transport does: before any request starts, every word of its input (at every byte
    // offset) that is the handle of an event or an address inside a region VirtualAlloc
    // committed makes that event or that whole region known there, and every signal the driver
    // gives such an event sets the caller's event. Regions freed since are forgotten.
    //
    // Besides, control codes whose input carries a buffer of the caller that VirtualAlloc did
    // not give (a 32-bit size and an address of the caller's width at the given offsets) are
    // carried as registered here.
    void carryBuffer(std::uint32_t code, std::uint32_t sizeOffset, std::uint32_t addressOffset);

    // Requests that reached a driver and have not completed.
    std::size_t runningRequests() const;

    struct tState;

private:
    std::shared_ptr<tState> m_state;
};
} // namespace winkm
