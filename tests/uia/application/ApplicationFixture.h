// A registered application for the tests of one program: the module singleton of the test
// program, initialised as a program's entry does, with an application that records its events.
#pragma once

#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

#include "qx/gp/CriticalSection.h"

#include "ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace uiatest
{
class RecordingApplication : public QX::UIA::Application
{
public:
    bool handleEvent(int eventId, void* data) override
    {
        events.push_back(eventId);
        if (eventId == QX::UIA::EVENT_QUERY_QUIT)
        {
            *static_cast<bool*>(data) = allowQuit;
            return true;
        }
        return Application::handleEvent(eventId, data);
    }

    bool allowQuit = true;
    std::vector<int> events;
};

class TestModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return true; }
    void exit(int) override {}
};

inline TestModule& testModule()
{
    static TestModule module;
    return module;
}

class ApplicationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QX::GP::initCriticalSectionPool());
        qxui::headless().reset();
        ASSERT_TRUE(testModule().initModule());
        application = new RecordingApplication;
        ASSERT_TRUE(testModule().setApplication(application));
    }
    void TearDown() override
    {
        testModule().releaseApplication();
        testModule().exitModule();
    }

    RecordingApplication* application = nullptr;
};
} // namespace uiatest
