// The module's application slot, the image's file version and opening documents and addresses
// through the shell (the headless display records the shell requests).
#include "TestProgramModule.h"

#include "qx/gp/FilePath.h"

#include "ui/HeadlessBackend.h"

#include "win/Libraries.h"
#include "win/Resources.h"
#include "win/Version.h"

#include <gtest/gtest.h>

namespace
{
using uiatest::LoggingApplication;
using uiatest::programModule;

// Every test starts with the headless display's shell record and scripted results cleared, no init
// or exit hook, and the module attached to this program's image. Teardown releases any
// application, ends the module only if initAppModule made it head its list, and drops resources a
// test added to the image.
class ModuleApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qxui::headless().reset();
        programModule().onInit = nullptr;
        programModule().onExit = nullptr;
        QX::UIA::setModuleInstance(GetModuleHandleW(nullptr));
    }
    void TearDown() override
    {
        programModule().releaseApplication();
        if (programModule().isListOwner())
            programModule().exitModule();
        qxwin::removeResources(nullptr);
        qxui::headless().reset();
    }
};

TEST_F(ModuleApplicationTest, AnApplicationNeedsTheModuleToHeadItsList)
{
    std::vector<std::string> log;
    auto* application = new LoggingApplication(log);
    // Refused while the module does not head its list: the application's init never runs (the log
    // stays empty), and the caller still owns and deletes it.
    EXPECT_FALSE(programModule().setApplication(application)) << "before initModule";
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(programModule().hasApplication());
    delete application;
}

TEST_F(ModuleApplicationTest, ASecondApplicationIsRefusedAndTheFirstReleased)
{
    ASSERT_TRUE(QX::UIA::initAppModule());
    std::vector<std::string> log, otherLog;
    auto* first = new LoggingApplication(log);
    ASSERT_TRUE(programModule().setApplication(first));
    EXPECT_EQ(first->getModule(), &programModule());
    EXPECT_EQ(QX::UIA::Application::getInstance(), first);
    auto* second = new LoggingApplication(otherLog);
    // The refused second application is neither initialised nor taken over, so the test deletes it
    // itself; the first stays registered.
    EXPECT_FALSE(programModule().setApplication(second));
    EXPECT_TRUE(otherLog.empty());
    delete second;
    EXPECT_EQ(programModule().getApplication(), first);
    programModule().releaseApplication();
    // Releasing exits the first application with its init result, 1 for success, then deletes it.
    EXPECT_EQ(log, (std::vector<std::string>{"init", "exit 1", "deleted"}));
    EXPECT_FALSE(programModule().hasApplication());
}

TEST_F(ModuleApplicationTest, AnApplicationWhoseInitFailsIsExitedAtOnceAndStaysRegistered)
{
    ASSERT_TRUE(QX::UIA::initAppModule());
    std::vector<std::string> log;
    auto* application = new LoggingApplication(log, false);
    // A failed init makes setApplication return false after exit has run with 0, yet the module
    // keeps the application, so releasing it, not the test, deletes it.
    EXPECT_FALSE(programModule().setApplication(application));
    EXPECT_EQ(log, (std::vector<std::string>{"init", "exit 0"}));
    EXPECT_EQ(programModule().getApplication(), application);
    programModule().releaseApplication();
    EXPECT_EQ(log.back(), "deleted");
}

TEST_F(ModuleApplicationTest, TheFileVersionIsAppendedOrStandsInAsQuestionMarks)
{
    std::string out = "v";
    // With no version resource in the image the call fails but still appends question marks after
    // the text already there.
    EXPECT_FALSE(programModule().getFileVersion(out));
    EXPECT_EQ(out, "v?.??.???");

    const std::vector<BYTE> block = qxwin::buildVersionResource(0x00010000, 0x00020003, u"000004b0",
                                                                {{u"FileVersion", u"1.0.2.3"}});
    // Registered on the image handle nullptr, which TearDown removes again; the version text is
    // appended after the existing prefix.
    qxwin::addResource(nullptr, MAKEINTRESOURCEA(RT_VERSION), MAKEINTRESOURCEA(1), block.data(),
                       block.size());
    out = "Version ";
    EXPECT_TRUE(programModule().getFileVersion(out));
    EXPECT_EQ(out, "Version 1.0.2.3");
}

TEST_F(ModuleApplicationTest, ADocumentWithoutAnAssociationOpensTheOpenWithDialog)
{
    // The open request is answered with 31, which makes the module ask the shell again through
    // rundll32's open-with entry with the same path.
    qxui::headless().scriptShellResult(31);
    EXPECT_TRUE(programModule().openDocument(QX::GP::FilePath(u"C:\\Docs\\readme.xyz")));
    const auto requests = qxui::headless().shellRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, u"C:\\Docs\\readme.xyz");
    EXPECT_EQ(requests[0].operation, u"open");
    EXPECT_EQ(requests[0].show, 1);
    EXPECT_EQ(requests[1].file, u"rundll32.exe");
    EXPECT_EQ(requests[1].parameters, u"shell32.dll,OpenAs_RunDLL C:\\Docs\\readme.xyz");
}

TEST_F(ModuleApplicationTest, OpeningDocumentsAnswersTheShellsResult)
{
    struct tCase
    {
        std::vector<int> results;
        bool opened;
        std::size_t requests;
    };
    // In these rows, results 27 and 31 lead to a second request whose result then decides. 33 and
    // 42 count as opened, while 2, 5 and 32 do not.
    const tCase table[] = {{{42}, true, 1},
                           {{2}, false, 1},
                           {{27, 33}, true, 2},
                           {{31, 5}, false, 2},
                           {{32}, false, 1}};
    for (const tCase& row : table)
    {
        // Reset per row so that neither scripted results nor recorded requests carry over.
        qxui::headless().reset();
        for (int result : row.results)
            qxui::headless().scriptShellResult(result);
        EXPECT_EQ(programModule().openDocument(QX::GP::FilePath(u"C:\\a.pdf")), row.opened)
            << row.results.front();
        EXPECT_EQ(qxui::headless().shellRequests().size(), row.requests) << row.results.front();
    }
}

TEST_F(ModuleApplicationTest, AnEmptyPathOpensNothing)
{
    // An empty path returns false before any request reaches the shell.
    EXPECT_FALSE(programModule().openDocument(QX::GP::FilePath()));
    EXPECT_TRUE(qxui::headless().shellRequests().empty());
}

TEST_F(ModuleApplicationTest, AnAddressGoesThroughTheApplicationWhenOneIsRegistered)
{
    EXPECT_FALSE(programModule().openUrl(nullptr));
    // With no application registered, the address goes to the shell unchanged, and with no result
    // scripted the open counts as success.
    EXPECT_TRUE(programModule().openUrl("https://example.org/a"));
    ASSERT_TRUE(QX::UIA::initAppModule());
    std::vector<std::string> log;
    ASSERT_TRUE(programModule().setApplication(new LoggingApplication(log)));
    qxui::headless().scriptShellResult(2);
    // The registered application's prepareUrl appends its query before the shell sees the address,
    // and the scripted 2 makes the open fail.
    EXPECT_FALSE(programModule().openUrl("https://example.org/b"));
    const auto requests = qxui::headless().shellRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, u"https://example.org/a");
    EXPECT_EQ(requests[1].file, u"https://example.org/b?from=app");
    programModule().releaseApplication();
}
} // namespace
