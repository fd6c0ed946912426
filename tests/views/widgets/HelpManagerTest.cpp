// The tooltip: placed above the control, below it near the top, moved left to the right limit,
// shown only after the delay; nothing with the preference off; hidden over a widget without help.
#include "WidgetFixture.h"

#include "cplviews/HelpManager.h"

#include "qx/qwl/Label.h"

namespace
{
using namespace qwltest;
using QX::QWL::Label;

// Fixture with a 400 by 300 pane and a fixed-size label as the manager's tooltip. The label starts
// neither drawn nor enabled, and the manager's fields are set directly. The pane hands its help
// requests to the manager.
class HelpManagerTest : public WidgetFixture
{
protected:
    void SetUp() override
    {
        WidgetFixture::SetUp();
        root = makePane(400, 300);
        label = std::make_shared<Label>();
        label->init(u"", "ToolTip");
        root->addChild(label, u"labelToolTip");
        // The manager moves this label itself, so its position is explicit rather than left to
        // layout.
        label->setExplicitPosition(true);
        label->setEnabled(false);
        label->setDrawn(false);
        // A fixed tooltip size, so the placement can be checked to the pixel.
        label->setSize(Point(80, 20));
        manager.m_pToolTip = label;
        // A delay of one means the first manager.tick after showHelp makes the tooltip visible.
        manager.m_nDelay = 1;
        pane->setHelpManager(&manager);
    }
    void TearDown() override
    {
        // Unhooked before the fixture tears the pane down, so the pane no longer points at the
        // member manager.
        pane->setHelpManager(nullptr);
        WidgetFixture::TearDown();
    }
    // Shown means both flags at once; the label starts with neither, so this starts false.
    bool tooltipShown() const
    {
        return label->hasFlags(Widget::eFlag_Drawn) && label->hasFlags(Widget::eFlag_Enabled);
    }

    std::shared_ptr<TestWidget> root;
    std::shared_ptr<Label> label;
    HelpManager manager;
};

TEST_F(HelpManagerTest, TheTooltipIsPlacedBesideTheControl)
{
    struct tCase
    {
        const char* name;
        Rect control; // x, y, width, height in the root
        // Zero in the cases leaves the tooltip unshifted. A right edge equal to the limit also
        // stays, as in the 210 case.
        s32 rightLimit;
        Point expected;
    };
    // Cases: "shifted" moves x to 150 - 80 = 70, keeping the 80-wide tooltip's right edge on the
    // limit. "width 3" gives 50 + 3 * 3 / 4 = 50 + 2 = 52 in integer arithmetic.
    const tCase cases[] = {
        // x = 100 + 40 * 3 / 4; y = 100 - 20.
        {"above", Rect(100, 100, 40, 20), 0, Point(130, 80)},
        // y - 20 - 20 < 0: below, from the window y of the control's own position (10 + 10).
        {"below at the top", Rect(100, 10, 40, 20), 0, Point(130, 40)},
        // Above: 39 - 20 = 19, 19 - 20 < 0 still counts as no room.
        {"no room for twice the height", Rect(100, 39, 40, 20), 0, Point(130, 98)},
        {"room for twice the height", Rect(100, 40, 40, 20), 0, Point(130, 20)},
        // Right edge 130 + 80 = 210 moved to the limit 150.
        {"shifted to the limit", Rect(100, 100, 40, 20), 150, Point(70, 80)},
        {"inside the limit", Rect(100, 100, 40, 20), 210, Point(130, 80)},
        {"width 3 rounds down", Rect(50, 100, 3, 20), 0, Point(52, 80)},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case's four rectangle values are passed as written (x, y, width, height), so right
        // and bottom carry the width and height.
        auto control =
            addChild(root, c.control.left, c.control.top, c.control.right, c.control.bottom);
        // Lays out the new control so its position is settled before the manager places the
        // tooltip against it.
        tick();
        manager.m_nRightLimit = c.rightLimit;
        manager.showHelp(control.get(), u"Sample Rate: help");
        EXPECT_EQ(label->getPosition(), c.expected);
        EXPECT_EQ(label->getText(), u"Sample Rate: help");
        EXPECT_EQ(manager.getCurrentWidget(), control.get());
        manager.hideHelp();
        // Removed so each case starts with only the label and its own control under the root.
        root->removeChild(control);
    }
}

TEST_F(HelpManagerTest, TheTooltipShowsAtTheTickAfterTheDelay)
{
    auto control = addChild(root, 100, 100, 40, 20);
    tick();
    manager.showHelp(control.get(), u"text");
    EXPECT_TRUE(manager.isPending());
    EXPECT_FALSE(tooltipShown());
    manager.tick();
    EXPECT_TRUE(tooltipShown());
    EXPECT_FALSE(manager.isPending());
    // The same control again while shown: placed again and pending again, still drawn.
    manager.showHelp(control.get(), u"text");
    EXPECT_TRUE(manager.isPending());
    EXPECT_TRUE(tooltipShown());
    manager.hideHelp();
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(manager.getCurrentWidget(), nullptr);

    // With a delay of three, two ticks leave it hidden and the third shows it.
    manager.m_nDelay = 3;
    manager.showHelp(control.get(), u"text");
    manager.tick();
    manager.tick();
    EXPECT_FALSE(tooltipShown());
    manager.tick();
    EXPECT_TRUE(tooltipShown());
}

TEST_F(HelpManagerTest, APendingTooltipIsNotMovedForTheSameControl)
{
    auto first = addChild(root, 100, 100, 40, 20);
    auto second = addChild(root, 200, 100, 40, 20);
    tick();
    manager.showHelp(first.get(), u"one");
    // Moved by hand so a second placement for the same control would be visible.
    label->setPosition(Point(1, 1));
    manager.showHelp(first.get(), u"two");
    EXPECT_EQ(label->getPosition(), Point(1, 1));
    EXPECT_EQ(label->getText(), u"one");
    // A different control places it again: x = 200 + 40 * 3 / 4 = 230, y = 100 - 20 = 80.
    manager.showHelp(second.get(), u"two");
    EXPECT_EQ(label->getPosition(), Point(230, 80));
    EXPECT_EQ(label->getText(), u"two");
}

TEST_F(HelpManagerTest, WithThePreferenceOffNothingShows)
{
    auto control = addChild(root, 100, 100, 40, 20);
    tick();
    manager.m_bEnabled = false;
    // With the preference off, showHelp leaves nothing pending and never sets the text.
    manager.showHelp(control.get(), u"text");
    manager.tick();
    EXPECT_FALSE(manager.isPending());
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(label->getText(), u"");
}

TEST_F(HelpManagerTest, TheMouseOverAWidgetWithoutHelpHidesTheTooltip)
{
    auto row = addChild(root, 100, 100, 100, 20);
    // Only the row carries a help id. The pointer over its child still gets id 4's text, so the
    // help is looked up through the parent.
    row->setHelpId(4);
    auto control = addChild(row, 0, 0, 40, 20);
    auto plain = addChild(root, 100, 200, 40, 20);
    tick();
    manager.onMouseMove(control.get(), 110, 110);
    EXPECT_EQ(manager.getCurrentWidget(), control.get());
    EXPECT_EQ(label->getText(), manager.getHelpTexts().at(4));
    manager.tick();
    EXPECT_TRUE(tooltipShown());
    // The plain widget has no help id on it or its parent, so moving over it hides the tooltip and
    // clears the current widget.
    manager.onMouseMove(plain.get(), 110, 210);
    EXPECT_FALSE(tooltipShown());
    EXPECT_EQ(manager.getCurrentWidget(), nullptr);
}

TEST_F(HelpManagerTest, TheHelpTextsAreTheControlPanels)
{
    const auto& texts = manager.getHelpTexts();
    std::vector<s32> ids;
    // The ids are collected in the order the container yields them, so the expected list fixes
    // that order as well as the set.
    for (const auto& [id, text] : texts)
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<s32>{1, 2, 3, 4, 5, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                     31, 32}));
    EXPECT_EQ(texts.at(20),
              u"ASIO Buffer Underruns: Counter is increased when the system was not able to "
              u"process the audio buffer early enough.\nMain reason for these errors is high CPU "
              u"load in the ASIO application or too many ongoing background tasks.");
    EXPECT_EQ(texts.at(3), u"USB Buffer: Selects the computer's internal USB buffer size in ms. "
                           u"This setting also affects WDM or WASAPI streaming.");
    EXPECT_EQ(texts.at(32), u"Troubleshooting Guide: Opens a PDF providing further information "
                            u"on how to setup and optimize the settings of the sound card.");
}
} // namespace
