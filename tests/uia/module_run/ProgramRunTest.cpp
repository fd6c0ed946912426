// A whole program run as a deliverable's entry drives it: the module's init starts the layer and
// registers an application with a 40 ms timer and an async target; another thread posts the event
// that sends the exit command; the loop ends and the module shuts everything down. A run that
// throws leaves through the foundation's exception filter and fails the program.
#include "FilterWatch.h"
#include "TestProgramModule.h"

#include "qx/uia/AsyncEvents.h"
#include "qx/uia/Events.h"
#include "qx/uia/Init.h"

#include "qx/gp/CriticalSection.h"

#include "ui/HeadlessBackend.h"

#include "win/Libraries.h"
#include "win/Threads.h"
#include "win/TickCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>

namespace
{
constexpr int kExitEvent = 77;

class RunApplication : public QX::UIA::Application
{
public:
    class ExitTarget : public QX::UIA::AsyncEventTarget<>
    {
    public:
        explicit ExitTarget(RunApplication& application) : m_application(application) {}
        bool handleEvent(int eventId, void*) override
        {
            if (eventId != kExitEvent)
                return false;
            m_application.exitThread = GetCurrentThreadId();
            QX::GP::u32 command = QX::UIA::CMD_EXIT;
            return m_application.dispatchEvent(QX::UIA::EVENT_COMMAND, &command);
        }

    private:
        RunApplication& m_application;
    };

    bool init() override
    {
        Application::init();
        m_pTimer = startTimer(40, 0);
        return m_pTimer != nullptr;
    }
    void exit(int initResult) override
    {
        if (m_poster.joinable())
            m_poster.join();
        m_pTimer = stopTimer(m_pTimer);
        Application::exit(initResult);
    }
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId == QX::UIA::EVENT_TIMER)
        {
            // After the third tick another thread asks for the end.
            if (++ticks == 3)
                m_poster = std::thread([this] { m_exitTarget.postEvent(kExitEvent); });
            return true;
        }
        return Application::handleEvent(eventId, data);
    }

    int ticks = 0;
    DWORD exitThread = 0;

private:
    ExitTarget m_exitTarget{*this};
    QX::UIA::ApplicationTimer* m_pTimer = nullptr;
    std::thread m_poster;
};

TEST(ProgramRunTest, RunAppModuleRunsUntilThePostedExitAndShutsDownCleanly)
{
    ASSERT_TRUE(QX::GP::initCriticalSectionPool());
    uiatest::ProgramModule& module = uiatest::programModule();
    module.exits.clear();
    int ticks = 0;
    DWORD exitThread = 0;
    module.onInit = [&module]
    {
        if (!QX::UIA::init(QX::UIA::kVersion, 0x000F0001))
            return false;
        return module.setApplication(new RunApplication);
    };
    module.onExit = [&](int)
    {
        if (auto* application = static_cast<RunApplication*>(module.getApplication()))
        {
            ticks = application->ticks;
            exitThread = application->exitThread;
        }
        module.releaseApplication();
        QX::UIA::exit();
    };
    QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    const DWORD start = GetTickCount();
    QX::UIA::runAppModule();

    EXPECT_EQ(module.exits, std::vector<int>{1});
    EXPECT_GE(ticks, 3);
    EXPECT_GE(GetTickCount() - start, 120u);
    EXPECT_EQ(exitThread, GetCurrentThreadId());
    EXPECT_FALSE(module.hasApplication());
    EXPECT_FALSE(QX::UIA::isInitialized());
    EXPECT_FALSE(QX::UIA::asyncEventsStarted());
    module.onInit = nullptr;
    module.onExit = nullptr;
}

// The run of a program whose start-up throws: the exception goes through the foundation's
// filter and on out of the run, which ends at once (the module's exit does not run).
TEST(ProgramRunTest, AnExceptionEndsTheRunAndLeavesItThroughTheFilter)
{
    ASSERT_TRUE(QX::GP::initCriticalSectionPool());
    uiatest::ProgramModule& module = uiatest::programModule();
    module.exits.clear();
    module.onInit = []() -> bool { throw std::runtime_error("start-up failed"); };
    QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    {
        uiatest::FilterWatch watch;
        EXPECT_THROW(QX::UIA::runAppModule(), std::runtime_error);
        EXPECT_TRUE(watch.filterSawAnException());
    }
    EXPECT_TRUE(module.exits.empty());
    module.onInit = nullptr;
    QX::UIA::exitAppModule();
    module.exits.clear();
}

// A program's entry is the module's run and nothing else: a run that throws ends the program
// with a failure status and says what was thrown, instead of ending it as a clean exit. (The
// entry is played by a function that nothing may leave by an exception, as nothing leaves a
// program's main.)
void runAsProgramEntry() noexcept
{
    QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    QX::UIA::runAppModule();
}

TEST(ProgramRunDeathTest, AProgramWhoseRunThrowsEndsWithAFailureNamingTheException)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto failed = [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
    EXPECT_EXIT(
        {
            // The failing end writes no core file.
            const rlimit noCore{};
            setrlimit(RLIMIT_CORE, &noCore);
            if (!QX::GP::initCriticalSectionPool())
                std::exit(0);
            uiatest::programModule().onInit = []() -> bool
            { throw std::runtime_error("the start-up failed here"); };
            runAsProgramEntry();
            std::exit(0);
        },
        failed, "the start-up failed here");
}
} // namespace
