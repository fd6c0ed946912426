// A driverhost with the probe driver in a process of its own, reached by this test process
// through the Win32 stand-in. Every test ends by quitting the host, which must end clean: every
// pool block of the driver given back and no rule of the kernel broken.
#pragma once

#include <HostProcess.h>
#include <ProbeClient.h>

#include "win/DriverHost.h"

#include <gtest/gtest.h>

namespace hosttest
{
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.start()) << m_host.process().output();
        qxwin::setDriverHostFolder(m_host.runtimeFolder());
    }

    void TearDown() override
    {
        if (m_host.process().running())
        {
            EXPECT_EQ(m_host.quit(), 0) << m_host.process().output();
        }
    }

    HostProcess m_host;
};

// Closes a handle at the end of a scope.
class ScopedHandle
{
public:
    explicit ScopedHandle(HANDLE handle) : m_handle(handle) {}
    ~ScopedHandle()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
};
} // namespace hosttest
