// Stopping an I/O target on the real-time scheduler, as the driver host runs it: the test's
// thread sends and stops at PASSIVE_LEVEL while the DPC processor completes the requests. A
// stop that waits for sent I/O returns only after the completion routine has returned, so
// what the routine uses may be freed right after the stop.
#include <km/BugCheck.h>
#include <km/Kernel.h>
#include <km/Pnp.h>
#include <km/PoolAudit.h>
#include <km/RealTimeScheduler.h>
#include <km/Wdf.h>
#include <km/fx/FxDriver.h>
#include <km/fx/FxIoTarget.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int ROUNDS = 200;
// Work the completion routine does on its probe, long enough for an early stop to return
// while it still runs.
constexpr int ROUTINE_STEPS = 200;

NTSTATUS driverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, nullptr);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config,
                           WDF_NO_HANDLE);
}

// A target that keeps what it is sent; a cancel or an answer completes it from a DPC, as a
// lower driver does.
class DpcTarget : public km::fx::FxIoTarget
{
public:
    // Completes every held request from a DPC with status.
    void answerAll(NTSTATUS status)
    {
        km::scheduler().queueDpc([this, status] { finishHeld(nullptr, status); });
    }

protected:
    NTSTATUS submit(km::fx::FxRequest& request) override
    {
        std::lock_guard lock(m_mutex);
        m_held.push_back(&request);
        return STATUS_PENDING;
    }
    void cancel(km::fx::FxRequest& request) override
    {
        km::scheduler().queueDpc([this, &request] { finishHeld(&request, STATUS_CANCELLED); });
    }

private:
    void finishHeld(km::fx::FxRequest* only, NTSTATUS status)
    {
        std::vector<km::fx::FxRequest*> finishing;
        {
            std::lock_guard lock(m_mutex);
            for (auto it = m_held.begin(); it != m_held.end();)
            {
                if (only == nullptr || *it == only)
                {
                    finishing.push_back(*it);
                    it = m_held.erase(it);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (km::fx::FxRequest* request : finishing)
        {
            completeSent(request, status, 0);
        }
    }

    std::mutex m_mutex;
    std::vector<km::fx::FxRequest*> m_held;
};

// What a driver's completion routine works on; freed by the test as soon as the stop returns.
struct RoutineProbe
{
    NTSTATUS status = STATUS_PENDING;
    std::vector<int> scratch = std::vector<int>(64);
    std::atomic<bool> returned{false};
};

VOID probeRoutine(WDFREQUEST, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params,
                  WDFCONTEXT context)
{
    auto* probe = static_cast<RoutineProbe*>(context);
    probe->status = params->IoStatus.Status;
    for (int step = 0; step < ROUTINE_STEPS; ++step)
    {
        probe->scratch[step % probe->scratch.size()] += step;
        std::this_thread::yield();
    }
    probe->returned = true;
}

struct StopCase
{
    const char* name;
    WDF_IO_TARGET_SENT_IO_ACTION action;
    NTSTATUS expected; // what the routine sees
};

class RealTimeTargetStopTest : public ::testing::TestWithParam<StopCase>
{
};

TEST_P(RealTimeTargetStopTest, StopReturnsOnlyAfterTheCompletionRoutineHasReturned)
{
    const StopCase& stopCase = GetParam();
    km::bootRealTimeKernel(2);
    km::setBugCheckMode(km::BugCheckMode::Record);
    {
        km::LoadedDriver driver(driverEntry, u"stopprobe");
        ASSERT_EQ(driver.status(), STATUS_SUCCESS);
        auto* target = new DpcTarget();
        ASSERT_EQ(target->attach(km::fx::FxDriver::current(), nullptr), STATUS_SUCCESS);
        auto targetHandle = static_cast<WDFIOTARGET>(target->handle());
        WDFREQUEST request = nullptr;
        WDFMEMORY memory = nullptr;
        ASSERT_EQ(WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, targetHandle, &request),
                  STATUS_SUCCESS);
        ASSERT_EQ(
            WdfMemoryCreate(WDF_NO_OBJECT_ATTRIBUTES, NonPagedPoolNx, 0, 16, &memory, nullptr),
            STATUS_SUCCESS);

        for (int round = 0; round < ROUNDS; ++round)
        {
            WDF_REQUEST_REUSE_PARAMS reuse;
            WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
            ASSERT_EQ(WdfRequestReuse(request, &reuse), STATUS_SUCCESS);
            ASSERT_EQ(
                WdfIoTargetFormatRequestForRead(targetHandle, request, memory, nullptr, nullptr),
                STATUS_SUCCESS);
            auto* probe = new RoutineProbe();
            WdfRequestSetCompletionRoutine(request, probeRoutine, probe);
            ASSERT_TRUE(WdfRequestSend(request, targetHandle, WDF_NO_SEND_OPTIONS));
            if (stopCase.action == WdfIoTargetWaitForSentIoToComplete)
            {
                target->answerAll(STATUS_SUCCESS);
            }

            WdfIoTargetStop(targetHandle, stopCase.action);
            const bool returned = probe->returned.load();
            const NTSTATUS seen = returned ? probe->status : STATUS_PENDING;
            delete probe; // an early stop leaves the routine writing to freed memory
            ASSERT_TRUE(returned) << "round " << round
                                  << ": the stop returned while the completion routine ran";
            ASSERT_EQ(seen, stopCase.expected) << "round " << round;
            ASSERT_EQ(target->sentCount(), 0u);
            ASSERT_EQ(WdfIoTargetStart(targetHandle), STATUS_SUCCESS);
        }

        WdfObjectDelete(request);
        WdfObjectDelete(memory);
        WdfObjectDelete(targetHandle);
    } // the driver unloads: nothing of it may be left referenced
    EXPECT_TRUE(km::outstandingPool().empty()) << km::describeOutstandingPool();
    for (const km::BugCheckRecord& check : km::bugChecks())
    {
        ADD_FAILURE() << "stop " << std::hex << check.code << ": " << check.message;
    }
    km::shutdownKernel();
}

INSTANTIATE_TEST_SUITE_P(
    SentIoActions, RealTimeTargetStopTest,
    ::testing::Values(StopCase{"CancelSentIo", WdfIoTargetCancelSentIo, STATUS_CANCELLED},
                      StopCase{"WaitForSentIo", WdfIoTargetWaitForSentIoToComplete,
                               STATUS_SUCCESS}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

} // namespace
