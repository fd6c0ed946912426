// The font and picture caches: what is made once, what is looked for again, and pictures keyed
// by name and properties over one decoded copy of each file.
#include "StyleDump.h"
#include "ToolkitFixture.h"
#include "registerQwlTestResources.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/uia/Font.h"
#include "qx/uia/Picture.h"

#include "win/Resources.h"

#include <gtest/gtest.h>

using QX::QWL::ManagerContainer;
using QX::QWL::PictureRecord;

namespace
{
// Each test starts with the test resources registered and the toolkit started, and ends by undoing
// both in reverse order: exit first, then the resources are removed.
class ResourceCacheTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registered before init, so the linked resources are already in place when the first
        // resource request comes.
        registerQwlTestResources(nullptr);
        ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        // The container exists only from init to exit, so the pointer is taken after init and is
        // not valid after TearDown.
        m_pContainer = ManagerContainer::instance();
    }
    void TearDown() override
    {
        QX::QWL::exit();
        qxwin::removeResources(nullptr);
    }

    ManagerContainer* m_pContainer = nullptr;
    // Collects the messages sent during the test; tests compare the whole list, so an empty list
    // means no message at all.
    QXTest::MessageRecorder m_recorder;
};

TEST_F(ResourceCacheTest, TheDefaultDescriptor)
{
    const QX::QWL::tFontDescriptor& standard = ManagerContainer::getDefaultFontDescriptor();
    EXPECT_TRUE(standard.name.empty());
    EXPECT_EQ(standard.resourceId, 1);
    EXPECT_EQ(standard.size, 12);
    EXPECT_EQ(standard.style, 0u);
    EXPECT_EQ(standard.reserved, 0u);
}

TEST_F(ResourceCacheTest, AFontByResourceIdOrFamilyIsMadeOnceEvenWhenItFails)
{
    // A font asked for by resource number is kept even when it fails to load: the same descriptor
    // gives back the same object, while changing only the size from 12 to 13 gives another.
    const QX::QWL::FontRef byId = m_pContainer->getFont({u"", 5, 12, 0, 0});
    ASSERT_TRUE(byId);
    EXPECT_FALSE(byId->isLoaded()); // there is no font resource 5
    EXPECT_EQ(m_pContainer->getFont({u"", 5, 12, 0, 0}), byId);
    EXPECT_NE(m_pContainer->getFont({u"", 5, 13, 0, 0}), byId);
    const QX::QWL::FontRef family = m_pContainer->getFont({u"Sans", 0, 12, 8, 0});
    ASSERT_TRUE(family);
    EXPECT_EQ(m_pContainer->getFont({u"Sans", 0, 12, 8, 0}), family);
    // A failed load by number or by family sends no message.
    EXPECT_TRUE(m_recorder.messages().empty());
}

TEST_F(ResourceCacheTest, AMissingFontFileIsLookedForAgain)
{
    const QX::QWL::tFontDescriptor dejaVu{u"DejaVuSans.ttf", 0, 12, 0, 0};
    // A font named by file that cannot be found gives null and is not kept: each request looks
    // again and sends the message again, hence two equal messages.
    EXPECT_FALSE(m_pContainer->getFont(dejaVu));
    EXPECT_FALSE(m_pContainer->getFont(dejaVu));
    const std::string missing =
        "QWL::ManagerContainer::getResourceStream - can't load linked resource DejaVuSans.ttf";
    EXPECT_EQ(m_recorder.messages(), (std::vector<std::string>{missing, missing}));

    // Needs the DejaVu font installed at this system path; the ASSERT stops the test when the file
    // is missing or empty.
    const std::string font = QXTest::fileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(font.empty());
    // Adding the file only now shows that the two failures were not cached: the next request finds
    // and loads it.
    qxwin::addResource(nullptr, "TTFd", "DejaVuSans.ttf", font.data(), font.size());
    const QX::QWL::FontRef loaded = m_pContainer->getFont(dejaVu);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isLoaded());
    EXPECT_EQ(loaded->getLineHeight(), 20);
    EXPECT_EQ(m_pContainer->getFont(dejaVu), loaded);
}

TEST_F(ResourceCacheTest, APictureIsKeyedByNameAndPropertiesAndAFailureIsKept)
{
    // plain keeps the default properties; animated changes three of them, so the same file gives
    // two cache keys.
    PictureRecord plain, animated;
    animated.setAnimationCount(3);
    animated.setFixedTop(1);
    animated.setFixedVertical(true);
    const QX::QWL::PictureRef first = m_pContainer->getPicture("buttons/x.png", plain);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getWidth(), 2);
    EXPECT_EQ(first->getHeight(), 3);
    EXPECT_EQ(m_pContainer->getPicture("buttons/x.png", plain), first);
    const QX::QWL::PictureRef second = m_pContainer->getPicture("buttons/x.png", animated);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getAnimationCount(), 3u);
    EXPECT_EQ(second->getFixedTop(), 1);
    // Fixed vertical set to true shows as flag value 1.
    EXPECT_EQ(second->getFixedFlags(), 1u);
    EXPECT_EQ(first->getAnimationCount(), 0u);
    // Both show the file's one decoded copy; linked resources are named without regard to case,
    // so another spelling of the name with the same properties is the same picture.
    EXPECT_EQ(second->getPixels(), first->getPixels());
    EXPECT_EQ(m_pContainer->getPicture("Buttons/X.PNG", animated), second);
    // 24 bytes, that is one copy of the 2 by 3 picture at 4 bytes a pixel, though two picture
    // objects show it.
    EXPECT_EQ(m_pContainer->getDecodedPictureBytes(), 4u * 2u * 3u);

    // A missing picture, unlike a missing font file, is kept as a failure: the two requests give
    // only one message.
    EXPECT_FALSE(m_pContainer->getPicture("none.png", plain));
    EXPECT_FALSE(m_pContainer->getPicture("none.png", plain));
    // A stylesheet is no picture: it fails to decode, and is not tried again.
    const std::string sheet = "A{x:1}";
    qxwin::addResource(nullptr, "PICTURE", "sheet.png", sheet.data(), sheet.size());
    EXPECT_FALSE(m_pContainer->getPicture("sheet.png", plain));
    EXPECT_FALSE(m_pContainer->getPicture("sheet.png", plain));
    EXPECT_EQ(
        m_recorder.messages(),
        (std::vector<std::string>{
            "QWL::ManagerContainer::getResourceStream - can't load linked resource none.png"}));
}
} // namespace
