// The module's start-up and shut-down: the libraries in order and in reverse, the application
// between them, and a failed start that leaves nothing started behind it.
#include "App.h"
#include "MainModule.h"
#include "RecordedCalls.h"

#include "PrivateRegistryFolder.h"

#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/uia/Application.h"
#include "qx/uia/Init.h"

#include "win/Libraries.h"

#include <gtest/gtest.h>

namespace
{
using QXAsioModuleTest::callRecord;
using QXAsioModuleTest::eFailingStart;
using QXAsioModuleTest::recordedCalls;
using tLog = std::vector<std::string>;

class ModuleStartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The record is a shared static, so a log or failing start left by an earlier test would
        // spoil this one.
        callRecord() = {};
        QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    }
    void TearDown() override
    {
        // A test may have exited already or never started the module, so the exit runs only while
        // isListOwner answers true.
        if (m_module.isListOwner())
            m_module.exitModule();
        // A successful exit leaves skin folders on; switching them off keeps the next test's first
        // start on linked resources.
        QX::QWL::setSkinFolderEnabled(false);
        callRecord() = {};
    }

    // All three libraries must report down; context names the case in any failure message.
    static void expectLibrariesDown(const std::string& context)
    {
        EXPECT_FALSE(QX::GP::isInitialized()) << context;
        EXPECT_FALSE(QX::UIA::isInitialized()) << context;
        EXPECT_FALSE(QX::QWL::isStarted()) << context;
    }

    qxtest::PrivateRegistryFolder m_registry{"asio-module"};
    // Built on recordedCalls, so every library call the module makes lands in callRecord's log and
    // can be made to fail.
    MainModule m_module{recordedCalls()};
};

TEST_F(ModuleStartupTest, LibrariesStartInOrderAndStopInReverseAroundTheApplication)
{
    ASSERT_TRUE(m_module.initModule());
    EXPECT_EQ(callRecord().log,
              (tLog{"foundation init", "window system init", "toolkit init", "service load"}));
    EXPECT_TRUE(QX::GP::isInitialized());
    EXPECT_TRUE(QX::UIA::isInitialized());
    EXPECT_TRUE(QX::QWL::isStarted());
    // The application is registered last, once every library is up.
    QX::UIA::Application* application = m_module.getApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_NE(dynamic_cast<App*>(application), nullptr);
    EXPECT_EQ(QX::UIA::Application::getInstance(), application);
    EXPECT_FALSE(QX::QWL::isSkinFolderEnabled());

    // Cleared so that only the shut-down calls are compared.
    callRecord().log.clear();
    m_module.exitModule();
    // The application goes before anything else; skin folders are switched on while the toolkit
    // still runs, so only the next lifetime sees the switch.
    EXPECT_EQ(callRecord().log, (tLog{"service unload (no application, toolkit up)",
                                      "skin folders on (no application, toolkit up)",
                                      "toolkit exit", "window system exit", "foundation exit"}));
    EXPECT_FALSE(m_module.hasApplication());
    EXPECT_TRUE(QX::QWL::isSkinFolderEnabled());
    expectLibrariesDown("after exit");
}

TEST_F(ModuleStartupTest, AFailedStartUndoesTheLibrariesAlreadyStartedAndRegistersNothing)
{
    // Each expected log holds the failing init and then the exits of only the libraries started
    // before it, in reverse: a failing toolkit gives three inits and then window system exit and
    // foundation exit.
    const struct
    {
        const char* name;
        eFailingStart failing;
        tLog log;
    } cases[] = {
        {"foundation", eFailingStart::Foundation, {"foundation init"}},
        {"window system",
         eFailingStart::WindowSystem,
         {"foundation init", "window system init", "foundation exit"}},
        {"toolkit",
         eFailingStart::Toolkit,
         {"foundation init", "window system init", "toolkit init", "window system exit",
          "foundation exit"}},
    };
    for (const auto& start : cases)
    {
        callRecord() = {};
        callRecord().failing = start.failing;
        EXPECT_FALSE(m_module.initModule()) << start.name;
        EXPECT_EQ(callRecord().log, start.log) << start.name;
        EXPECT_FALSE(m_module.hasApplication()) << start.name;
        EXPECT_FALSE(QX::QWL::isSkinFolderEnabled()) << start.name;
        expectLibrariesDown(start.name);

        // The shut-down of a failed start does nothing more.
        callRecord().log.clear();
        // The undo already ran inside initModule, so a second undo here would show up as extra
        // entries.
        m_module.exitModule();
        EXPECT_TRUE(callRecord().log.empty()) << start.name;

        // Nothing stale stands in the way of the next start.
        callRecord().failing = eFailingStart::None;
        EXPECT_TRUE(m_module.initModule()) << start.name;
        EXPECT_TRUE(m_module.hasApplication()) << start.name;
        m_module.exitModule();
        expectLibrariesDown(start.name);
        // The successful exit just above switched skin folders on, and the next case expects them
        // off after its failed start.
        QX::QWL::setSkinFolderEnabled(false);
    }
}

TEST_F(ModuleStartupTest, EveryLifetimeStartsAndStopsTheSameWay)
{
    for (int lifetime = 1; lifetime <= 3; ++lifetime)
    {
        callRecord().log.clear();
        ASSERT_TRUE(m_module.initModule()) << lifetime;
        EXPECT_TRUE(m_module.hasApplication()) << lifetime;
        m_module.exitModule();
        // Nine entries: four at start (three inits and the service load) and five at exit (service
        // unload, skin folders on and three exits).
        EXPECT_EQ(callRecord().log.size(), 9u) << lifetime;
        expectLibrariesDown(std::to_string(lifetime));
        EXPECT_TRUE(QX::QWL::isSkinFolderEnabled()) << lifetime;
    }
}
} // namespace
