// The info bar's look per level and its message per id; an id without a text keeps the text.
#include "WidgetFixture.h"

#include "cplviews/InfoBar.h"

namespace
{
using namespace qwltest;
using QX::GP::String;

class InfoBarTest : public WidgetFixture
{
protected:
    void build()
    {
        // Root pane holding only the bar; tick lays the bar out before its children are read.
        auto root = makePane(400, 100);
        bar = InfoBar::create();
        root->addChild(bar, u"barInfo");
        tick();
    }
    // at() throws on a missing index, so a tree with fewer children fails instead of reading past
    // the end.
    const Widget& child(size_t index) const { return *bar->getChildren().at(index); }
    String attribute(const Widget& widget, const char* name) const
    {
        const String* value = widget.getAttribute(name);
        return value ? *value : String(u"<none>");
    }

    std::shared_ptr<InfoBar> bar;
};

TEST_F(InfoBarTest, TheTreeIsAnIconAndAFlexibleMessage)
{
    build();
    ASSERT_EQ(bar->getChildren().size(), 2u);
    EXPECT_EQ(child(0).getId().get(), u"labelInfoIcon");
    EXPECT_EQ(child(1).getId().get(), u"labelInfoMessage");
    // The message, child 1, is the flexible child that takes the remaining room beside the icon.
    EXPECT_EQ(bar->getFlexibleChild(), 1);
    EXPECT_EQ(bar->getOrientation(), 1u);
    EXPECT_EQ(bar->getClassName(), u"InfoBar");
}

TEST_F(InfoBarTest, LevelAndIdSetLookIconAndText)
{
    struct tCase
    {
        int level, id;
        const char16_t* background;
        bool iconShown;
        const char16_t* text;
    };
    // The level picks the look: 0 ok, 1 error, 2 info. The icon attribute takes the same name, and
    // only level 2 hides the icon. The id picks the message.
    const tCase cases[] = {
        {0, 0, u"ok", true, u"Interface connected."},
        {1, 1, u"error", true,
         u"No Kelvane Audio 2 found. Please make sure that the interface is plugged in."},
        {1, 7, u"error", true,
         u"Audio dropouts have been detected. This computer can not process all audio in real "
         u"time.\nTry increasing the USB Buffer Size to the next higher setting and check the "
         u"Troubleshooting Guide."},
        {1, 8, u"error", true,
         u"Audio dropouts have been detected. This computer can not process all audio in real "
         u"time.\nThis computer is most likely not suitable for realtime Audio."},
        {2, 9, u"info", false,
         u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you "
         u"still encounter audio problems."},
        {1, 10, u"error", true,
         u"USB connection error detected. This could be caused by a defective or very long USB "
         u"cable."},
        {0, 11, u"ok", true, u"No critical audio problems detected so far."},
        {1, 12, u"error", true,
         u"Audio performance problems detected. This is most likely caused by your computer "
         u"configuration.\nTry increasing the USB Buffer Size to the next higher setting and "
         u"check the Troubleshooting Guide."},
        {1, 13, u"error", true,
         u"Audio performance problems detected. This is most likely caused by your computer "
         u"configuration.\nThis computer is most likely not suitable for realtime Audio."},
        {1, 14, u"error", true,
         u"No streaming possible. Please try to disconnect and reconnect the device or reboot "
         u"your computer."},
    };
    build();
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.level << "/" << c.id);
        // The tick follows so the expectations see the state after layout and painting.
        bar->showDeviceStatus(c.level, c.id);
        tick();
        EXPECT_EQ(bar->getLevel(), c.level);
        EXPECT_EQ(bar->getMessageId(), c.id);
        EXPECT_EQ(attribute(*bar, "background"), c.background);
        EXPECT_EQ(attribute(child(0), "icon"), c.background);
        EXPECT_EQ(child(0).isVisible(), c.iconShown);
        EXPECT_EQ(child(1).getText(), c.text);
    }
}

TEST_F(InfoBarTest, AnIdWithoutTextChangesTheLookAndKeepsTheText)
{
    build();
    // Sets a known text, id 10, that the ids below must leave in place.
    bar->showDeviceStatus(1, 10);
    // Each of these ids has no text, negative included. The level still switches the look to info
    // and hides the icon. The check runs without a tick, so the look changes on the call itself.
    for (int id : {2, 3, 4, 5, 6, 15, -1})
    {
        SCOPED_TRACE(id);
        bar->showDeviceStatus(2, id);
        EXPECT_EQ(attribute(*bar, "background"), u"info");
        EXPECT_FALSE(child(0).isVisible());
        EXPECT_EQ(child(1).getText(), *InfoBar::findMessageText(10));
        // Restores level 1 with id 10 so each id starts from the same state.
        bar->showDeviceStatus(1, 10);
    }
}
} // namespace
