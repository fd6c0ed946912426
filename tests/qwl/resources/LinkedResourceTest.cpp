// Linked resources: the files of linked/ embedded into this program and registered under its
// module, found by kind and name while skin folders are off.
#include "StyleDump.h"
#include "TestWidget.h"
#include "ToolkitFixture.h"
#include "registerQwlTestResources.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

using QX::QWL::ManagerContainer;

namespace
{
// Registers the linked files for this program's module and turns skin folders off before init, so
// lookups go to linked resources. Teardown exits the toolkit, then removes them.
class LinkedResourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerQwlTestResources(nullptr);
        QX::QWL::setSkinFolderEnabled(false);
        // If init fails, the test stops before touching the container.
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        m_pContainer = ManagerContainer::instance();
    }
    void TearDown() override
    {
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    ManagerContainer* m_pContainer = nullptr;
    QXTest::MessageRecorder m_recorder;
};

TEST_F(LinkedResourceTest, EveryFileOfTheFolderIsAResourceOfItsKindAndPath)
{
    // Each row gives a lookup name, its kind and the file it must match. The upper-case row shows
    // a name resolves whatever its case.
    const std::filesystem::path linked(QX_LINKED_FIXTURE_DIR);
    const struct
    {
        const char* name;
        int kind;
        const char* file;
    } rows[] = {
        {"DefaultStyles.txt", ManagerContainer::eKind_StyleSheet, "stylesheets/DefaultStyles.txt"},
        {"parts/colours.txt", ManagerContainer::eKind_StyleSheet, "stylesheets/parts/colours.txt"},
        {"buttons/x.png", ManagerContainer::eKind_Picture, "pictures/buttons/x.png"},
        {"BUTTONS/X.PNG", ManagerContainer::eKind_Picture, "pictures/buttons/x.png"},
        {"plain.png", ManagerContainer::eKind_Picture, "pictures/plain.png"},
    };
    for (const auto& row : rows)
    {
        // The stream's bytes must equal the file's bytes.
        EXPECT_EQ(QXTest::readAll(m_pContainer->getResourceStream(row.name, row.kind)),
                  QXTest::fileBytes(linked / row.file))
            << row.name;
    }
    EXPECT_EQ(m_pContainer->getResourceMode(), ManagerContainer::eResourceMode_Linked);
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(LinkedResourceTest, AMissingOrMisfiledResourceIsReported)
{
    // plain.png exists only as a picture, so asking for it as a sheet fails: the kind is part of
    // the lookup.
    EXPECT_FALSE(m_pContainer->getResourceStream("plain.png", ManagerContainer::eKind_StyleSheet));
    EXPECT_FALSE(m_pContainer->getResourceStream("none.ttf", ManagerContainer::eKind_Font));
    // Each failed lookup gives one message, in the order asked.
    EXPECT_EQ(
        m_recorder.messages(),
        (std::vector<std::string>{
            "QWL::ManagerContainer::getResourceStream - can't load linked resource plain.png",
            "QWL::ManagerContainer::getResourceStream - can't load linked resource none.ttf"}));
}

TEST_F(LinkedResourceTest, TheApplicationsSheetIsTheLinkedStyleSheetOfThatName)
{
    // Loads the linked sheet by name and styles a test button with it.
    QX::QWL::StyleManager::get()->setStyleSheet("DefaultStyles.txt");
    QXTest::TestWidget button(u"Button");
    button.pane(QX::QWL::StyleManager::get()->getActiveStyleSheet());
    const QX::QWL::Property* color = button.getPaneStyleSheet()->findProperties(
        button, QX::QWL::InternedString("background-color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(*color->get<QX::GP::u32>(), 0xFF0A0B0Cu); // a constant of the imported part
    EXPECT_TRUE(m_recorder.messages().empty());
}
} // namespace
