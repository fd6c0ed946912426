// Panel properties: values kept with their state selectors, colours with palettes resolved on
// the root widget, alignment words, and the empty values of the word "no".
#include "TestWidget.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include <gtest/gtest.h>

using QX::QWL::PanelProperties;
using QXTest::TestWidget;

namespace
{
// panel() loads the text into the fixture's sheet and points the widget's pane at it, and at root
// if one is given. It then replaces any earlier PanelProperties with a new one for this widget and
// reads the style. A reference it returned stays valid only until the next call.
class PanelPropertiesTest : public testing::Test
{
protected:
    PanelProperties& panel(const char* sheetText, TestWidget& widget,
                           const TestWidget* root = nullptr)
    {
        m_sheet.loadFromString(sheetText);
        widget.pane(&m_sheet, root);
        m_panel = std::make_unique<PanelProperties>(&widget, nullptr);
        m_panel->readFromStyle();
        return *m_panel;
    }

    // Made with no container, which is why getFont gives null in these tests.
    QX::QWL::StyleSheet m_sheet{nullptr};
    std::unique_ptr<PanelProperties> m_panel;
};

TEST_F(PanelPropertiesTest, AColourOfAStateWinsOnlyWhileTheStateHolds)
{
    TestWidget widget(u"Button");
    PanelProperties& p = panel("*{background-color:rgb(1,1,1)}\n"
                               "Button:over{background-color:rgb(2,2,2)}\n"
                               "Button{background-color:rgb(3,3,3)}",
                               widget);
    // Button's rgb(3,3,3) beats "*" and reads back with full alpha as 0xFF030303.
    EXPECT_EQ(p.getColor(0, false, 0), 0xFF030303u);
    widget.over = true;
    EXPECT_EQ(p.getColor(0, false, 0), 0xFF020202u);
    // No rule names :down, so while over is still set the :over colour stays.
    widget.down = true;
    EXPECT_EQ(p.getColor(0, false, 0), 0xFF020202u);
    // Nothing set: transparent.
    EXPECT_EQ(p.getColor(PanelProperties::eColorSlot_Dye, false, 0), 0u);
}

TEST_F(PanelPropertiesTest, TheBorderFlagReadsTheBorderSlots)
{
    TestWidget widget(u"Button");
    PanelProperties& p = panel("Button{background-color:#000001; foreground-color:#000002; "
                               "background-border-color:#000005; "
                               "foreground-border-color:#000006; dye-color:#000004}",
                               widget);
    // The rows show which declaration each slot reads. Without the flag, slots 0, 2 and 4 give the
    // background, foreground and dye colours. With it, slot 0 gives the background border and
    // slots 1, 2 and 4 the foreground border. Slot 5 without the flag also gives the background
    // border.
    const struct
    {
        int slot;
        bool border;
        QX::GP::u32 color;
    } rows[] = {{0, false, 0xFF000001}, {2, false, 0xFF000002}, {4, false, 0xFF000004},
                {0, true, 0xFF000005},  {1, true, 0xFF000006},  {2, true, 0xFF000006},
                {4, true, 0xFF000006},  {5, false, 0xFF000005}};
    for (const auto& row : rows)
        EXPECT_EQ(p.getColor(row.slot, row.border, 0), row.color) << row.slot << row.border;
}

TEST_F(PanelPropertiesTest, APaletteIndexIsResolvedOnTheRootWidget)
{
    TestWidget root(u"Root");
    TestWidget widget(u"Button", &root);
    // The root's pane is set before panel() loads the text, so the Root rule comes from the same
    // load as the Button rule.
    root.pane(&m_sheet);
    PanelProperties& p = panel("Button{background-color:rgb(1, 2, 3); "
                               "background-color-palette:2; foreground-color-palette:3}\n"
                               "Root{palette3-color1:#0A0B0C; palette3-color0:#010101}",
                               widget, &root);
    // No "palette2-color..." on the root: the slot's colour.
    EXPECT_EQ(p.getColor(0, false, 0), 0xFF010203u);
    // The last argument picks the colour within palette 3: 1 gives palette3-color1, 0 gives
    // palette3-color0, and 2, never declared, gives 0.
    EXPECT_EQ(p.getColor(2, false, 1), 0xFF0A0B0Cu);
    EXPECT_EQ(p.getColor(2, false, 0), 0xFF010101u);
    EXPECT_EQ(p.getColor(2, false, 2), 0u);

    TestWidget lonely(u"Button");
    PanelProperties& alone = panel("Button{background-color:#123456; "
                                   "background-color-palette:1}",
                                   lonely);
    // Without a root, the palette index is not used and the declared colour comes back.
    EXPECT_EQ(alone.getColor(0, false, 0), 0xFF123456u);
}

TEST_F(PanelPropertiesTest, AlignmentWords)
{
    const struct
    {
        const char* declarations;
        QX::GP::u32 alignment;
    } rows[] = {
        {"", 0x1000},
        {"horizontal-alignment:left", 0x1000},
        {"horizontal-alignment:right", 0x1},
        {"horizontal-alignment:center", 0x0},
        {"horizontal-alignment:middle", 0x1000},
        {"vertical-alignment:top", 0x1100},
        {"vertical-alignment:bottom; horizontal-alignment:right", 0x11},
        {"vertical-alignment:center", 0x1000},
        {"vertical-alignment:middle", 0x1000},
        {"horizontal-alignment:url('left')", 0x1000},
        {"horizontal-alignment:no", 0x0},
    };
    // Every sheet has x:1, so even the empty row makes a Label rule. Left, horizontal middle,
    // vertical center and middle, and a url all give the same value as no declaration, while
    // horizontal center and the word no give 0.
    for (const auto& row : rows)
    {
        TestWidget widget(u"Label");
        const std::string text = std::string("Label{x:1; ") + row.declarations + "}";
        EXPECT_EQ(panel(text.c_str(), widget).getAlignment(), row.alignment) << row.declarations;
    }
}

TEST_F(PanelPropertiesTest, OtherListsAndTheWordNo)
{
    TestWidget widget(u"Button");
    // The :over rule's 2px and maybe are of the wrong unit and skipped, so the "*" values remain.
    // Once down is set too, the :down rule's no and 0 give 0 and false, and
    // picture-displacement:no gives (0,0).
    PanelProperties& p = panel("*{animation-index:4; picture-includes-margin:yes; "
                               "relative-left:5; foreground-relative-top:6}\n"
                               "Button:down{animation-index:no; picture-includes-margin:0; "
                               "picture-displacement:no}\n"
                               "Button:over{animation-index:2px; picture-includes-margin:maybe}",
                               widget);
    EXPECT_EQ(p.getAnimationIndex(), 4);
    EXPECT_TRUE(p.getPictureIncludesMargin());
    EXPECT_EQ(p.getPictureDisplacement(), (QX::QWL::tPoint{5, 0}));
    EXPECT_EQ(p.getTextDisplacement(), (QX::QWL::tPoint{0, 6}));
    widget.over = true; // values of the wrong unit were skipped
    EXPECT_EQ(p.getAnimationIndex(), 4);
    EXPECT_TRUE(p.getPictureIncludesMargin());
    widget.down = true;
    EXPECT_EQ(p.getAnimationIndex(), 0);
    EXPECT_FALSE(p.getPictureIncludesMargin());
    EXPECT_EQ(p.getPictureDisplacement(), (QX::QWL::tPoint{0, 0}));
    EXPECT_EQ(p.getDyeMaskAnimationIndex(), 0);
    EXPECT_FALSE(p.getPicture());
    EXPECT_FALSE(p.getDyeMaskPicture());
    EXPECT_FALSE(p.getFont()); // no toolkit: no default font
}

// Nothing is loaded here, so both colours and the default font come from what the active style
// sheet already gives. The panel properties are dropped before exit().
TEST(PanelPropertiesManagerTest, TheStyleManagerKeepsOnePerWidgetWithTheDefaultFont)
{
    ASSERT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
    QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
    TestWidget widget(u"Bar");
    widget.pane(manager->getActiveStyleSheet());
    PanelProperties& first = manager->getPanelProperties(&widget);
    // Asking twice for the same widget returns the same object.
    EXPECT_EQ(&first, &manager->getPanelProperties(&widget));
    first.readFromStyle();
    EXPECT_EQ(first.getColor(0, false, 0), 0xFF202020u);
    EXPECT_EQ(first.getColor(0, true, 0), 0xFF808080u);
    EXPECT_EQ(first.getFont(), QX::QWL::ManagerContainer::instance()->getFont(
                                   QX::QWL::ManagerContainer::getDefaultFontDescriptor()));
    EXPECT_TRUE(first.getFont());
    manager->dropPanelProperties(&widget);
    QX::QWL::exit();
}
} // namespace
