// The library's application and the style sheet it makes active: the linked "DefaultStyles.txt"
// in a first lifetime, a skin folder's in a later one, and the built-in styles while no sheet of
// that name can be found.
#include "App.h"
#include "MainModule.h"

#include "PrivateRegistryFolder.h"
#include "TestWidget.h"
#include "testsupport/TempFolder.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Files.h"
#include "win/Libraries.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

namespace
{
using QX::QWL::ManagerContainer;
using QX::QWL::StyleManager;

// Panel colours as 32-bit values with 0xFF in the top byte: the linked sheet's rgb(1, 2, 3) gives
// 0xFF010203 and the skin sheet's rgb(10, 11, 12) gives 0xFF0A0B0C; the first value is what the
// tests expect when no sheet is linked.
constexpr QX::GP::u32 kBuiltInPanelColor = 0xFFC0C0C0u;
constexpr QX::GP::u32 kLinkedPanelColor = 0xFF010203u;
constexpr QX::GP::u32 kSkinPanelColor = 0xFF0A0B0Cu;

class ApplicationStyleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_program = GetModuleHandleW(nullptr);
        // linkSheet and TearDown add and remove resources on this same handle, the one named here
        // as the module instance.
        QX::UIA::setModuleInstance(m_program);
        // Every message is kept as ASCII, so a test can require none or one exact text.
        m_listener = QX::QWL::addMessageListener([this](const QX::GP::String& text)
                                                 { m_messages.push_back(QXTest::ascii(text)); });
        char16_t buffer[MAX_PATH] = {};
        // GetCurrentDirectoryW answers the length it wrote, so only the path is copied; it is
        // restored in TearDown because a test moves into the temporary folder.
        m_savedDirectory.assign(buffer, GetCurrentDirectoryW(MAX_PATH, buffer));
    }
    void TearDown() override
    {
        // A test may have exited the module already or failed to start it, so the exit runs only
        // while isListOwner answers true.
        if (m_module.isListOwner())
            m_module.exitModule();
        QX::QWL::removeMessageListener(m_listener);
        // A module exit leaves skin folders switched on, which would make the next test's first
        // lifetime read a skin folder.
        QX::QWL::setSkinFolderEnabled(false);
        // Without this, the sheet linked by one test would still be found by a test that links
        // none.
        qxwin::removeResources(m_program);
        SetCurrentDirectoryW(m_savedDirectory.c_str());
    }

    void linkSheet(const std::string& text)
    {
        // The sheet is linked under the name the module looks for, as a STYLESHEET resource of the
        // program.
        qxwin::addResource(m_program, "STYLESHEET", "DefaultStyles.txt", text.data(), text.size());
    }

    // The background colour the active sheet gives a widget of type "Panel".
    static QX::GP::u32 panelColor()
    {
        StyleManager* styles = StyleManager::get();
        // With no toolkit running the colour is 0, which matches none of the constants above.
        if (!styles)
            return 0;
        QXTest::TestWidget panel(u"Panel");
        const QX::QWL::Property* property = styles->getActiveStyleSheet()->findProperties(
            panel, QX::QWL::InternedString("background-color"));
        // A missing property or one without a u32 value also gives 0 rather than a dereference of
        // nothing.
        return property && property->get<QX::GP::u32>() ? *property->get<QX::GP::u32>() : 0;
    }

    static std::string activeName()
    {
        StyleManager* styles = StyleManager::get();
        return styles ? styles->getActiveName() : "(no toolkit)";
    }

    qxtest::PrivateRegistryFolder m_registry{"asio-app"};
    QXTest::TempFolder m_folder{0};
    HMODULE m_program = nullptr;
    int m_listener = 0;
    std::vector<std::string> m_messages;
    std::u16string m_savedDirectory;
    MainModule m_module;
};

TEST_F(ApplicationStyleTest, TheLinkedDefaultSheetBecomesActive)
{
    linkSheet("Panel { background-color: rgb(1, 2, 3); }");
    ASSERT_TRUE(m_module.initModule());
    EXPECT_EQ(activeName(), "DefaultStyles.txt");
    EXPECT_EQ(panelColor(), kLinkedPanelColor);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(ApplicationStyleTest, AMissingSheetLeavesTheBuiltInStylesAndTheModuleStarted)
{
    // No sheet is linked, so the name stays DefaultStyles.txt while the colour comes from the
    // built-in styles and one message reports the missing resource.
    ASSERT_TRUE(m_module.initModule());
    EXPECT_TRUE(m_module.hasApplication());
    EXPECT_EQ(activeName(), "DefaultStyles.txt");
    EXPECT_EQ(panelColor(), kBuiltInPanelColor);
    EXPECT_EQ(m_messages,
              (std::vector<std::string>{"QWL::ManagerContainer::getResourceStream - "
                                        "can't load linked resource DefaultStyles.txt"}));
}

TEST_F(ApplicationStyleTest, TheApplicationsInitAnswersTrueWithOrWithoutTheSheet)
{
    // The toolkit is started by hand here because App is used without the module; each App lives
    // inside its own init and exit pair.
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0002));
    {
        App application;
        EXPECT_TRUE(application.init());
        EXPECT_EQ(activeName(), "DefaultStyles.txt");
        EXPECT_EQ(panelColor(), kBuiltInPanelColor);
        application.exit(1);
    }
    QX::QWL::exit();

    // The sheet is linked only before the second lifetime, so the first one shows the built-in
    // colour and the second the linked one.
    linkSheet("Panel { background-color: rgb(1, 2, 3); }");
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0002));
    {
        App application;
        EXPECT_TRUE(application.init());
        EXPECT_EQ(panelColor(), kLinkedPanelColor);
        application.exit(1);
    }
    QX::QWL::exit();
}

TEST_F(ApplicationStyleTest, OnlyALaterLifetimeReadsTheSkinFolder)
{
    linkSheet("Panel { background-color: rgb(1, 2, 3); }");
    m_folder.writeText("skin/stylesheets/DefaultStyles.txt",
                       "Panel { background-color: rgb(10, 11, 12); }");
    // The temporary folder becomes the current directory, so its skin/stylesheets folder is the
    // one a skin-folder lifetime finds.
    ASSERT_TRUE(SetCurrentDirectoryW(qxwin::windowsPath(m_folder.native()).c_str()));

    ASSERT_TRUE(m_module.initModule());
    EXPECT_EQ(ManagerContainer::instance()->getResourceMode(),
              ManagerContainer::eResourceMode_Linked);
    EXPECT_EQ(panelColor(), kLinkedPanelColor) << "first lifetime: the linked sheet";
    // This exit switches skin folders on, which is why the second start below reports the
    // skin-folder mode.
    m_module.exitModule();

    ASSERT_TRUE(m_module.initModule());
    EXPECT_EQ(ManagerContainer::instance()->getResourceMode(),
              ManagerContainer::eResourceMode_SkinFolder);
    EXPECT_EQ(panelColor(), kSkinPanelColor) << "second lifetime: the skin folder's sheet";
    m_module.exitModule();
    EXPECT_TRUE(m_messages.empty());
}
} // namespace
