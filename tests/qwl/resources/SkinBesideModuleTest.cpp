// A "skin" folder beside the program's module (copied there by the build): found first when
// skin folders are on, with pictures read from sub-folders named with '/'.
#include "StyleDump.h"
#include "TestWidget.h"
#include "ToolkitFixture.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/uia/Picture.h"

#include "win/Libraries.h"

#include <gtest/gtest.h>

using QX::QWL::ManagerContainer;

namespace
{
// The folder of the running test program, read from the /proc/self/exe link that Linux provides.
std::filesystem::path programFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

class SkinBesideModuleTest : public testing::Test
{
protected:
    // The skin-folder switch outlives exit and a later init, so it is turned off here to keep it
    // from reaching the next test.
    void TearDown() override
    {
        QX::QWL::exit();
        QX::QWL::setSkinFolderEnabled(false);
    }
    QXTest::MessageRecorder m_recorder;
};

TEST_F(SkinBesideModuleTest, ThePicturesSubFolderIsReadThroughASlashedName)
{
    // Set before init so that it is on at the first resource request, where the container picks
    // its mode.
    QX::QWL::setSkinFolderEnabled(true);
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    ManagerContainer* container = ManagerContainer::instance();
    // Kind 0 reads from the skin's pictures folder, and the slash in the name walks into its
    // buttons sub-folder.
    EXPECT_EQ(QXTest::readAll(container->getResourceStream("buttons/x.png", 0)),
              QXTest::fileBytes(programFolder() / "skin/pictures/buttons/x.png"));
    // The mode is decided by the request just made.
    EXPECT_EQ(container->getResourceMode(), ManagerContainer::eResourceMode_SkinFolder);
    // The skin folder is reported in Windows form, so the expected path goes through the same
    // conversion.
    EXPECT_EQ(container->getSkinFolder().getFullPath(),
              qxwin::windowsPath((programFolder() / "skin").string()));

    const QX::QWL::PictureRef picture =
        container->getPicture("buttons/x.png", QX::QWL::PictureRecord());
    ASSERT_TRUE(picture);
    // Width 4 tells the skin's file from the 2-wide buttons/x.png that ResourceCacheTest gets from
    // the linked test resources.
    EXPECT_EQ(picture->getWidth(), 4); // the skin's picture, not the linked one
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(SkinBesideModuleTest, TheSkinsSheetServesTheApplication)
{
    QX::QWL::setSkinFolderEnabled(true);
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
    // Loaded by name, so the sheet is read from the skin's stylesheets folder, and the picture
    // property below resolves through the same skin.
    manager->setStyleSheet("DefaultStyles.txt");
    QXTest::TestWidget button(u"Button");
    button.pane(manager->getActiveStyleSheet());
    const QX::QWL::Property* color = manager->getActiveStyleSheet()->findProperties(
        button, QX::QWL::InternedString("background-color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(*color->get<QX::GP::u32>(), 0xFF0D0E0Fu);
    const QX::QWL::Property* picture =
        manager->getActiveStyleSheet()->findProperties(button, QX::QWL::InternedString("picture"));
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(*picture->get<QX::QWL::PictureRef>());
    EXPECT_EQ((*picture->get<QX::QWL::PictureRef>())->getWidth(), 4);
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(SkinBesideModuleTest, SwitchedOffTheSkinIsNotLookedFor)
{
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    // With the switch off the skin is not searched; this fixture registers no linked resources, so
    // the request fails and the mode becomes Linked.
    EXPECT_FALSE(ManagerContainer::instance()->getResourceStream("buttons/x.png", 0));
    EXPECT_EQ(ManagerContainer::instance()->getResourceMode(),
              ManagerContainer::eResourceMode_Linked);
}
} // namespace
