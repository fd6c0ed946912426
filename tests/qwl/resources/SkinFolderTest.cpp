// Skin folders in the process's current directory: chosen at the first resource request when
// the switch is on, with exact messages for what they lack and names kept inside them.
#include "SkinInCurrentFolder.h"
#include "StyleDump.h"
#include "ToolkitFixture.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Files.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

using QX::QWL::ManagerContainer;

namespace
{
// Runs in a private folder named cwd that the base fixture makes the current directory; makeSkin
// puts a skin there, and start sets the switch and then starts the toolkit, in that order.
class SkinFolderTest : public QXTest::SkinInCurrentFolderTest
{
protected:
    SkinFolderTest() : SkinInCurrentFolderTest("cwd") {}

    void makeSkin()
    {
        // The whole fixture skin is copied, so each test works on its own files inside the private
        // folder.
        std::filesystem::copy(QX_SKIN_FIXTURE_DIR, m_folder.native() / "skin",
                              std::filesystem::copy_options::recursive);
    }

    ManagerContainer* start(bool skinFolders)
    {
        QX::QWL::setSkinFolderEnabled(skinFolders);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        return ManagerContainer::instance();
    }

    QXTest::MessageRecorder m_recorder;
};

std::string narrow(const std::u16string& text)
{
    // Keeps only the low byte of each UTF-16 unit, which holds the text only for ASCII paths.
    return std::string(text.begin(), text.end()); // ASCII paths
}

TEST_F(SkinFolderTest, TheCurrentDirectorysSkinIsUsedWhenNoneIsBesideTheModule)
{
    makeSkin();
    ManagerContainer* container = start(true);
    // Kind 1 reads from the skin's stylesheets folder.
    const std::string sheet = QXTest::readAll(container->getResourceStream("DefaultStyles.txt", 1));
    EXPECT_EQ(sheet, QXTest::fileBytes(m_folder.native() / "skin/stylesheets/DefaultStyles.txt"));
    EXPECT_EQ(container->getResourceMode(), ManagerContainer::eResourceMode_SkinFolder);
    EXPECT_EQ(container->getSkinFolder().getFullPath(), m_folder.windows() + u"\\skin");
    // The same container then serves a picture of kind 0 from the same skin, so the mode chosen at
    // the first request holds for later ones.
    EXPECT_EQ(QXTest::readAll(container->getResourceStream("buttons/x.png", 0)),
              QXTest::fileBytes(m_folder.native() / "skin/pictures/buttons/x.png"));
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(SkinFolderTest, WhatTheSkinLacksIsReportedWithItsPath)
{
    makeSkin();
    ManagerContainer* container = start(true);
    // The skin path in Windows form with a trailing backslash, the way the messages spell it.
    const std::string skin = narrow(m_folder.windows()) + "\\skin\\";
    const std::string prefix = "QWL::ManagerContainer::getResourceStream - can't find resource: ";
    // Each failing request sends one message with the full path tried: kind 0 maps to pictures, 2
    // to fonts and 1 to stylesheets, and forward slashes become backslashes.
    EXPECT_FALSE(container->getResourceStream("missing.png", 0));
    EXPECT_FALSE(container->getResourceStream("sub/none.ttf", 2));
    // Names stay inside the kind's folder.
    EXPECT_FALSE(container->getResourceStream("../stylesheets/DefaultStyles.txt", 0));
    // The name is joined under the kind's folder as written, dots and all; although
    // DefaultStyles.txt exists in stylesheets, neither climb reaches it.
    EXPECT_FALSE(container->getResourceStream("buttons/../../stylesheets/DefaultStyles.txt", 0));
    // A leading slash is no root: it shows up as a doubled backslash after stylesheets, and a
    // drive prefix likewise stays inside the folder path.
    EXPECT_FALSE(container->getResourceStream("/etc/hostname", 1));
    EXPECT_FALSE(container->getResourceStream("C:/etc/hostname", 1));
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{
                  prefix + skin + "pictures\\missing.png", prefix + skin + "fonts\\sub\\none.ttf",
                  prefix + skin + "pictures\\..\\stylesheets\\DefaultStyles.txt",
                  prefix + skin + "pictures\\buttons\\..\\..\\stylesheets\\DefaultStyles.txt",
                  prefix + skin + "stylesheets\\\\etc\\hostname",
                  prefix + skin + "stylesheets\\C:\\etc\\hostname"}));
}

TEST_F(SkinFolderTest, AnImportNamedWithADriveIsRefusedInTheSkinFolderMode)
{
    makeSkin();
    // A sheet outside the skin folder, in the private folder itself.
    std::ofstream(m_folder.native() / "outside.txt") << "Outside{v:1}";
    const std::string folder = narrow(m_folder.windows()); // "X:\..."
    // Three more spellings of the same full path besides the plain one: forward slashes, every
    // backslash doubled, and a lower-case drive letter; for X:\a they give X:/a, X:\\a and x:\a.
    std::string forward = folder;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    std::string doubled;
    for (const char c : folder)
        doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::string lower = folder;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    const std::string names[] = {folder + "\\outside.txt", forward + "/outside.txt",
                                 doubled + "\\\\outside.txt", lower + "\\outside.txt"};

    // With linked resources a full path is read as a file, as it always was; with skin folders
    // it would leave the folder, so it fails like any name the folder does not hold.
    for (const bool skinFolders : {false, true})
    {
        // Each pass starts the toolkit anew and ends it at the bottom of the loop, because the
        // mode is decided once for each start.
        ManagerContainer* container = start(skinFolders);
        QX::QWL::StyleSheet sheet(container);
        for (const std::string& name : names)
        {
            // Cleared for each name, so the check below sees only the messages of this name's
            // import.
            m_recorder.clear();
            QX::QWL::StyleParser2 parser(&sheet);
            const std::string text = "@import url(\"" + name + "\");\nA{x:1}";
            const std::vector<char> buffer(text.begin(), text.end());
            parser.detectEncoding(buffer);
            // A failed import does not fail the parse: it becomes a message and the rest of the
            // text is still parsed.
            ASSERT_TRUE(parser.parseBuffer(buffer, "main.txt")) << name;
            if (!skinFolders)
            {
                EXPECT_EQ(QXTest::dumpRules(parser.getRules()),
                          (std::vector<std::string>{"L1 Outside {v=i1/0}", "L2 A {x=i1/0}"}))
                    << name;
                EXPECT_TRUE(m_recorder.messages().empty()) << name;
                continue;
            }
            EXPECT_EQ(QXTest::dumpRules(parser.getRules()),
                      (std::vector<std::string>{"L2 A {x=i1/0}"}))
                << name;
            std::string shown = name;
            // The message gives the import's text as its source, with slashes turned into
            // backslashes, while the name after stylesheet stays as written.
            std::replace(shown.begin(), shown.end(), '/', '\\');
            EXPECT_EQ(m_recorder.messages(),
                      (std::vector<std::string>{"Stylesheet error: " + shown +
                                                ":1 - PARSER ERROR at line 1: Failed to import "
                                                "stylesheet " +
                                                name}))
                << name;
        }
        // The import was the first resource request of this start, so it decided the mode.
        EXPECT_EQ(container->getResourceMode(), skinFolders
                                                    ? ManagerContainer::eResourceMode_SkinFolder
                                                    : ManagerContainer::eResourceMode_Linked);
        QX::QWL::exit();
    }
}

TEST_F(SkinFolderTest, WithoutASkinFolderTheLinkedResourcesServe)
{
    // The switch is on but no skin was made: the container falls back to linked resources, and
    // none are registered here, so the request fails.
    ManagerContainer* container = start(true);
    EXPECT_FALSE(container->getResourceStream("DefaultStyles.txt", 1));
    EXPECT_EQ(container->getResourceMode(), ManagerContainer::eResourceMode_Linked);
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"QWL::ManagerContainer::getResourceStream - can't load "
                                        "linked resource DefaultStyles.txt"}));
}

TEST_F(SkinFolderTest, TheSwitchCountsOnlyAtTheFirstRequest)
{
    makeSkin();
    ManagerContainer* container = start(false);
    // This first request fixes the mode as linked for this start.
    EXPECT_FALSE(container->getResourceStream("DefaultStyles.txt", 1));
    QX::QWL::setSkinFolderEnabled(true);
    // Turning the switch on afterwards changes nothing until the next start.
    EXPECT_FALSE(container->getResourceStream("DefaultStyles.txt", 1));
    EXPECT_EQ(container->getResourceMode(), ManagerContainer::eResourceMode_Linked);

    // A toolkit started again decides again.
    QX::QWL::exit();
    // The switch is still on across exit, and this start finds the skin made above.
    EXPECT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    container = ManagerContainer::instance();
    EXPECT_TRUE(container->getResourceStream("DefaultStyles.txt", 1));
    EXPECT_EQ(container->getResourceMode(), ManagerContainer::eResourceMode_SkinFolder);
}
} // namespace
