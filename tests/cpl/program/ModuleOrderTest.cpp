// The program's module: the libraries in order with skin folders on before the application
// starts, the reverse at exit, and a library that does not start ending the start-up there.
#include "cplapp/ControlPanelAppModule.h"

#include "PrivateRegistryFolder.h"

#include "qx/gp/ApplicationName.h"
#include "qx/gp/Init.h"
#include "qx/qwl/Init.h"
#include "qx/uia/Application.h"
#include "qx/uia/Init.h"
#include "qx/xml/Init.h"

#include "win/Libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tLog = std::vector<std::string>;

// Which library's start is made to fail; None lets every start go through.
enum class eFailing
{
    None,
    Foundation,
    WindowSystem,
    Toolkit,
    Xml,
};

// Shared by the call table and LoggedApplication; SetUp resets all three before every test.
tLog g_log;
eFailing g_failing = eFailing::None;
bool g_applicationInitResult = true;

void note(const std::string& entry)
{
    g_log.push_back(entry);
}

// What is up at a moment, for the log.
std::string librariesUp()
{
    // The names come in a fixed order whatever the start order, so a log entry shows which
    // libraries are up, not the order they started in.
    std::string text;
    text += QX::GP::isInitialized() ? " gp" : "";
    text += QX::UIA::isInitialized() ? " uia" : "";
    text += QX::QWL::isStarted() ? " qwl" : "";
    text += QX::XML::isInitialized() ? " xml" : "";
    text += QX::QWL::isSkinFolderEnabled() ? " skin" : "";
    return text;
}

// The real calls, logged; a failing start answers false without starting its library.
const tProgramLibraryCalls& recordedCalls()
{
    // The nine calls fill tProgramLibraryCalls by position, so their order here must match that
    // type's members. Each logs before it calls the real function from programLibraryCalls().
    static const tProgramLibraryCalls s_calls = {
        []
        {
            note("foundation init");
            // && stops before the real init when this library is the one set to fail, so the
            // library stays down and the start answers false.
            return g_failing != eFailing::Foundation && programLibraryCalls().initFoundation();
        },
        []
        {
            note("foundation exit");
            programLibraryCalls().exitFoundation();
        },
        []
        {
            note("window system init");
            return g_failing != eFailing::WindowSystem && programLibraryCalls().initWindowSystem();
        },
        []
        {
            note("window system exit");
            programLibraryCalls().exitWindowSystem();
        },
        []
        {
            note("toolkit init");
            return g_failing != eFailing::Toolkit && programLibraryCalls().initToolkit();
        },
        []
        {
            note("toolkit exit");
            programLibraryCalls().exitToolkit();
        },
        []
        {
            note("xml init");
            return g_failing != eFailing::Xml && programLibraryCalls().initXml();
        },
        []
        {
            note("xml exit");
            programLibraryCalls().exitXml();
        },
        []
        {
            note("skin folders on");
            programLibraryCalls().enableSkinFolders();
        },
    };
    return s_calls;
}

// Logs its init and exit together with the libraries that are up at that moment, and its deletion.
class LoggedApplication final : public QX::UIA::Application
{
public:
    ~LoggedApplication() override { note("application deleted"); }
    bool init() override
    {
        note("application init:" + librariesUp());
        // The base init runs first; a false g_applicationInitResult then fails the start after the
        // base class has done its work.
        return QX::UIA::Application::init() && g_applicationInitResult;
    }
    void exit(int initResult) override
    {
        // initResult is 1 after a successful start and 0 after a failed one, as the tests read it.
        note("application exit " + std::to_string(initResult) + ":" + librariesUp());
        QX::UIA::Application::exit(initResult);
    }
};

QX::UIA::Application* makeApplication()
{
    // The module is handed this factory and deletes what it makes, logged as "application
    // deleted".
    return new LoggedApplication;
}

class ModuleOrderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        g_failing = eFailing::None;
        g_applicationInitResult = true;
        // The module instance is the running test binary's own handle.
        QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    }
    void TearDown() override
    {
        // exitModule runs only while isListOwner() holds, so a test that has already exited the
        // module is not exited again.
        if (m_module.isListOwner())
            m_module.exitModule();
        // Skin folders stay on after the module exits, so they are turned off by hand for the next
        // test.
        QX::QWL::setSkinFolderEnabled(false);
    }

    qxtest::PrivateRegistryFolder m_registry{"cpl-module"};
    // The module gets the logging factory and the recorded calls in place of the real ones.
    ControlPanelAppModule m_module{&makeApplication, recordedCalls()};
};

// The exits come in the reverse of the start order.
const tLog kExitLog = {"xml exit", "toolkit exit", "window system exit", "foundation exit"};

TEST_F(ModuleOrderTest, LibrariesStartInOrderWithSkinFoldersOnBeforeTheApplication)
{
    ASSERT_TRUE(m_module.initModule());
    EXPECT_EQ(g_log, (tLog{"foundation init", "window system init", "toolkit init", "xml init",
                           "skin folders on", "application init: gp uia qwl xml skin"}));
    EXPECT_EQ(std::u16string(QX::GP::applicationName), u"Mirolan Kelvane Audio 2 Control Panel");
    EXPECT_EQ(QX::GP::applicationCode, 0x51584350u); // "QXCP"

    g_log.clear();
    m_module.exitModule();
    tLog expected = {"application exit 1: gp uia qwl xml skin", "application deleted"};
    expected.insert(expected.end(), kExitLog.begin(), kExitLog.end());
    EXPECT_EQ(g_log, expected);
    // After the exit only the skin folder setting remains.
    EXPECT_EQ(librariesUp(), " skin");
}

TEST_F(ModuleOrderTest, TheApplicationsInitDecidesTheResult)
{
    g_applicationInitResult = false;
    // A false from the application's init makes initModule answer false though every library
    // started.
    EXPECT_FALSE(m_module.initModule());
    // A failed application is exited at once and stays registered until the module's exit.
    EXPECT_EQ(g_log.back(), "application exit 0: gp uia qwl xml skin");
    EXPECT_TRUE(m_module.hasApplication());
    g_log.clear();
    m_module.exitModule();
    // The application is exited a second time at the module's exit, again with result 0, and is
    // deleted once.
    tLog expected = {"application exit 0: gp uia qwl xml skin", "application deleted"};
    expected.insert(expected.end(), kExitLog.begin(), kExitLog.end());
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(librariesUp(), " skin");
}

TEST_F(ModuleOrderTest, ALibraryThatDoesNotStartEndsTheStartUpThere)
{
    const struct
    {
        const char* name;
        eFailing failing;
        tLog log;
    } cases[] = {
        {"foundation", eFailing::Foundation, {"foundation init"}},
        {"window system", eFailing::WindowSystem, {"foundation init", "window system init"}},
        {"toolkit", eFailing::Toolkit, {"foundation init", "window system init", "toolkit init"}},
        {"xml",
         eFailing::Xml,
         {"foundation init", "window system init", "toolkit init", "xml init"}},
    };
    for (const auto& entry : cases)
    {
        g_log.clear();
        g_failing = entry.failing;
        // Start-up stops at the library that fails: no later init runs, no application is made and
        // skin folders stay off.
        EXPECT_FALSE(m_module.initModule()) << entry.name;
        EXPECT_EQ(g_log, entry.log) << entry.name;
        EXPECT_FALSE(m_module.hasApplication()) << entry.name;
        EXPECT_FALSE(QX::QWL::isSkinFolderEnabled()) << entry.name;

        // The module's exit takes down whatever had started.
        g_log.clear();
        m_module.exitModule();
        // All four exits run even for libraries that never started, and afterwards none is up.
        EXPECT_EQ(g_log, kExitLog) << entry.name;
        EXPECT_EQ(librariesUp(), "") << entry.name;

        // And the next start finds nothing left behind.
        g_failing = eFailing::None;
        // A full start after a failed one succeeds, so the failure leaves nothing that blocks the
        // next start.
        EXPECT_TRUE(m_module.initModule()) << entry.name;
        m_module.exitModule();
        EXPECT_EQ(librariesUp(), " skin") << entry.name;
        // Turned off by hand, as the module's exit leaves skin folders on.
        QX::QWL::setSkinFolderEnabled(false);
    }
}
} // namespace
