// A virtual kernel with the scripted driver, reached through the in-process transport: what the
// device-interface calls of the Win32 stand-in are tested against.
#pragma once

#include <ScriptedKernel.h>
#include <winkm/InProcessKernel.h>

#include "win/DeviceIoControl.h"
#include "win/Files.h"
#include "win/Guid.h"
#include "win/Handles.h"
#include "win/OverlappedIo.h"
#include "win/Synch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace deviceio
{
// {7A1C33E2-5B0D-4E61-9A2F-3C4D5E6F7081}
inline constexpr GUID kTestClass = {
    0x7A1C33E2, 0x5B0D, 0x4E61, {0x9A, 0x2F, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81}};
// {0C2D8E44-91A7-4B35-8E06-5F1A2B3C4D5E}
inline constexpr GUID kOtherClass = {
    0x0C2D8E44, 0x91A7, 0x4B35, {0x8E, 0x06, 0x5F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

inline scripted::tInterfaceClass classBytes(const GUID& guid)
{
    scripted::tInterfaceClass bytes;
    std::memcpy(bytes.data(), &guid, sizeof guid);
    return bytes;
}

constexpr DWORD testCode(DWORD function)
{
    return CTL_CODE(0x8000, function, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

// Milliseconds of virtual time.
inline constexpr DWORD kMs = 1;

class DeviceIoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_device = m_kernel.plugIn(u"USB\\VID_0A1B&PID_2C3D", {classBytes(kTestClass)});
        ASSERT_EQ(m_device, 0);
        ASSERT_EQ(m_kernel.interfacePaths(m_device).size(), 1u);
        m_path = m_kernel.interfacePaths(m_device).front();
        m_bridge.flushNotifications(); // the arrival has gone out before the test begins
    }

    HANDLE open(bool overlapped)
    {
        return CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    }

    // Declared in this order so the transport goes before the kernel.
    scripted::ScriptedKernel m_kernel;
    winkm::InProcessKernel m_bridge;
    int m_device = -1;
    std::u16string m_path;
};

// An OVERLAPPED record with its own manual-reset event.
struct OverlappedRecord
{
    OVERLAPPED record{};
    OverlappedRecord() { record.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~OverlappedRecord() { CloseHandle(record.hEvent); }
    OverlappedRecord(const OverlappedRecord&) = delete;
    OverlappedRecord& operator=(const OverlappedRecord&) = delete;
    bool signalled() const { return WaitForSingleObject(record.hEvent, 0) == WAIT_OBJECT_0; }
};
} // namespace deviceio
