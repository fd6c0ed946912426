// A skin's sheet giving the largest and smallest 32-bit integers for the lengths the layout and
// the drawing add up: margins, outer margins, spacing, sizes, positions, fixed borders and the
// picture and text displacements. Each value is taken within the sheet's bound, the window is laid
// out and painted with the default skin's picture and font, and the rest of the panel still
// shows.
#include "DefaultSkinFixture.h"

#include "qx/qwl/Bar.h"
#include "qx/qwl/Label.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleValue.h"
#include "qx/qwl/Window.h"
#include "qx/uia/Picture.h"

#include "ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace
{
using QX::QWL::Bar;
using QX::QWL::Label;
using QX::QWL::PictureRef;
using QX::QWL::Point;
using QX::QWL::Rect;
using QX::QWL::tPoint;
using s32 = QX::GP::s32;
using u32 = QX::GP::u32;
using WidgetWindow = QX::QWL::Window<QX::UIA::StandaloneWindow>;

// Each hostile value is clamped to this bound. INT_MAX gives kBound and INT_MIN gives -kBound, not
// one less.
constexpr s32 kBound = QX::QWL::kStyleIntegerBound;
// The top label's rgb(10, 20, 30) with a full alpha byte. The read pixel is ORed with 0xFF000000,
// so only the colour bytes count.
constexpr u32 kTopColour = 0xFF0A141Eu;

// The panel: a label on top, then a row holding the label the hostile rule is for and a
// second label. The hostile rule comes first: among equal selectors the first one written wins.
const char* const kBaseSheet = "* { font-size: 12px }\n"
                               "Bar#root { background-color: rgb(40, 40, 40) }\n"
                               "Label#top { background-color: rgb(10, 20, 30); height: 20 }\n"
                               "Bar#row { spacing: 2 }\n"
                               "Bar#row { margin: 4; background-color: rgb(0, 0, 90) }\n"
                               "Label { foreground-color: rgb(255, 255, 255) }\n"
                               "Label#target { image: url(\"button.png\") }\n";

// The widgets the checks inspect. The root and the top label are reached through the window
// instead.
struct tPanel
{
    std::shared_ptr<Bar> row;
    std::shared_ptr<Label> target;
    std::shared_ptr<Label> other;
};

// The name becomes the suffix of the test's name. The rule is written ahead of the base sheet.
struct tCase
{
    const char* name;
    const char* rule;
    // What the target or its row is left with: the bounded value.
    std::function<void(const tPanel&)> check;
};

// Lets googletest print a case as its rule text, so a failure shows which rule was given.
void PrintTo(const tCase& c, std::ostream* out)
{
    *out << c.rule;
}

PictureRef pictureOf(const Label& label)
{
    // Answers the compiled "picture" value, or an empty ref when the label has none.
    return label.getStyleValue<PictureRef>("picture", PictureRef());
}

const tCase kCases[] = {
    {"MarginMax", "Label#target { margin: 2147483647 }",
     [](const tPanel& p)
     {
         // All four sides take the bound. The auto-sized height is the frame's height plus the top
         // and bottom margins.
         EXPECT_EQ(p.target->getMargin(), Rect(kBound, kBound, kBound, kBound));
         // The picture's frame and both margins.
         EXPECT_EQ(p.target->getHeight(), pictureOf(*p.target)->getAnimationHeight() + 2 * kBound);
     }},
    {"MarginMin", "Label#target { margin: -2147483648 }",
     [](const tPanel& p)
     { EXPECT_EQ(p.target->getMargin(), Rect(-kBound, -kBound, -kBound, -kBound)); }},
    {"OuterMarginMax", "Label#target { outer-margin: 2147483647 }",
     [](const tPanel& p)
     {
         EXPECT_EQ(p.target->getOuterMargin(), Rect(kBound, kBound, kBound, kBound));
         // The position is relative to the row's content, so the row's margin of 4 is not in it.
         // Other's x is the target's width, its left and right outer margins and the row's spacing
         // of 2.
         EXPECT_EQ(p.other->getPosition().x, p.target->getWidth() + 2 * kBound + 2);
     }},
    {"OuterMarginMin",
     "Label#target { outer-margin-left: -2147483648; outer-margin-right: "
     "-2147483648 }",
     [](const tPanel& p)
     {
         // Only left and right are given, so top and bottom stay 0. The negative margins pull the
         // other label left by 2 * kBound.
         EXPECT_EQ(p.target->getOuterMargin(), Rect(-kBound, 0, -kBound, 0));
         EXPECT_EQ(p.other->getPosition().x, p.target->getWidth() - 2 * kBound + 2);
     }},
    {"SpacingMax", "Bar#row { spacing: 2147483647 }",
     [](const tPanel& p)
     {
         // The hostile spacing comes first and so beats the base rule's spacing of 2. The target
         // has no outer margins here, so other's x is width plus spacing.
         EXPECT_EQ(p.row->getSpacing(), kBound);
         EXPECT_EQ(p.other->getPosition().x, p.target->getWidth() + kBound);
     }},
    {"SpacingMin", "Bar#row { spacing: -2147483648 }",
     [](const tPanel& p)
     {
         EXPECT_EQ(p.row->getSpacing(), -kBound);
         EXPECT_EQ(p.other->getPosition().x, p.target->getWidth() - kBound);
     }},
    // A picture with fixed borders keeps the size the sheet gives.
    {"WidthMax", "Label#target { image: url(\"button.png\"); fixed: 0; width: 2147483647 }",
     [](const tPanel& p)
     {
         EXPECT_EQ(p.target->getWidth(), kBound);
         // In window terms, this adds the row's margin of 4 and the spacing of 2 to the target's
         // width, with the row starting at x 0.
         EXPECT_EQ(p.other->getWindowPosition().x, 4 + kBound + 2);
     }},
    {"WidthMin", "Label#target { image: url(\"button.png\"); fixed: 0; width: -2147483648 }",
     [](const tPanel& p) { EXPECT_EQ(p.target->getMinSize().x, -kBound); }},
    {"HeightMax", "Label#target { image: url(\"button.png\"); fixed: 0; height: 2147483647 }",
     [](const tPanel& p)
     {
         // The height is held at the bound both as the maximum and as the size laid out.
         EXPECT_EQ(p.target->getMaxSize().y, kBound);
         EXPECT_EQ(p.target->getHeight(), kBound);
     }},
    {"HeightMin", "Label#target { image: url(\"button.png\"); fixed: 0; height: -2147483648 }",
     [](const tPanel& p) { EXPECT_EQ(p.target->getMinSize().y, -kBound); }},
    {"PositionMax", "Label#target { x: 2147483647; y: 2147483647 }",
     [](const tPanel& p)
     {
         // The stored position is the bound. The window position adds the row's window position
         // and its margin of 4.
         EXPECT_EQ(p.target->getPosition(), Point(kBound, kBound));
         const Point row = p.row->getWindowPosition();
         EXPECT_EQ(p.target->getWindowPosition(), Point(row.x + 4 + kBound, row.y + 4 + kBound));
     }},
    {"PositionMin", "Label#target { x: -2147483648; y: -2147483648 }",
     [](const tPanel& p) { EXPECT_EQ(p.target->getPosition(), Point(-kBound, -kBound)); }},
    {"FixedMax", "Label#target { image: url(\"button.png\"); fixed: 2147483647 }",
     [](const tPanel& p)
     {
         // A single "fixed" value sets every border; left and bottom are read back here.
         const PictureRef picture = pictureOf(*p.target);
         EXPECT_EQ(picture->getFixedLeft(), kBound);
         EXPECT_EQ(picture->getFixedBottom(), kBound);
     }},
    {"PictureDisplacementMax",
     "Label#target { relative-left: 2147483647; relative-top: 2147483647 }",
     [](const tPanel& p) {
         // relative-left lands in x and relative-top in y of the displacement.
         EXPECT_EQ(p.target->getPanelProperties()->getPictureDisplacement(),
                   (tPoint{kBound, kBound}));
     }},
    {"PictureDisplacementMin",
     "Label#target { margin: 3; relative-left: -2147483648; relative-top: -2147483648 }",
     [](const tPanel& p)
     {
         EXPECT_EQ(p.target->getPanelProperties()->getPictureDisplacement(),
                   (tPoint{-kBound, -kBound}));
     }},
    {"TextDisplacementMax",
     "Label#target { foreground-relative-left: 2147483647; "
     "foreground-relative-top: 2147483647 }",
     [](const tPanel& p) {
         EXPECT_EQ(p.target->getPanelProperties()->getTextDisplacement(), (tPoint{kBound, kBound}));
     }},
    {"TextDisplacementMin",
     "Label#target { foreground-relative-left: -2147483648; "
     "foreground-relative-top: -2147483648 }",
     [](const tPanel& p) {
         EXPECT_EQ(p.target->getPanelProperties()->getTextDisplacement(),
                   (tPoint{-kBound, -kBound}));
     }},
};

class HostileSheetTest : public skintest::DefaultSkinFixture,
                         public testing::WithParamInterface<tCase>
{
protected:
    // Detaches the window's raw pointer to the sheet, then destroys the window before the sheet it
    // used, and calls the base teardown last.
    void TearDown() override
    {
        if (window)
            window->setOwnStyleSheet(nullptr);
        window.reset();
        sheet.reset();
        skintest::DefaultSkinFixture::TearDown();
    }
    // One round of due timers, then the pending window messages.
    void tick()
    {
        application->processTimers();
        uiatest::pumpMessages();
    }
    // Builds a label with its text and an empty second init argument.
    static std::shared_ptr<Label> label(const QX::GP::String& text)
    {
        auto made = std::make_shared<Label>();
        made->init(text, "");
        return made;
    }

    // Owned here; the window gets only sheet.get(), so the sheet must outlive it.
    std::unique_ptr<QX::QWL::StyleSheet> sheet;
    std::unique_ptr<WidgetWindow> window;
};

TEST_P(HostileSheetTest, TheValueIsBoundedAndThePanelIsLaidOutAndPainted)
{
    const tCase& c = GetParam();
    sheet = std::make_unique<QX::QWL::StyleSheet>(QX::QWL::ManagerContainer::instance());
    // The hostile rule is placed on the first line, ahead of the base rules that share its
    // selector.
    sheet->loadFromString((std::string(c.rule) + "\n" + kBaseSheet).c_str());

    auto root = std::make_shared<Bar>();
    root->setOrientation(Bar::eOrientation_TopToBottom, "");
    auto top = label(u"Top");
    root->addChild(top, u"top");
    tPanel panel;
    panel.row = std::make_shared<Bar>();
    panel.row->setOrientation(Bar::eOrientation_LeftToRight, "");
    // The row's breadth follows its content, not the root's.
    panel.row->styleBreadthToContent();
    root->addChild(panel.row, u"row");
    panel.target = label(u"Hostile");
    // Auto-sizing makes each label take its size from its picture or text and its margins, which
    // the height checks rely on.
    panel.target->setAutoSize(true);
    panel.row->addChild(panel.target, u"target");
    panel.other = label(u"Other");
    panel.other->setAutoSize(true);
    panel.row->addChild(panel.other, u"other");

    window = std::make_unique<WidgetWindow>();
    // The window uses its own sheet instead of the manager's active one.
    window->setOwnStyleSheet(sheet.get());
    window->setRootWidget(root, u"root");
    // A 200 by 120 window at 0, 0, with both the outer and the client size given.
    ASSERT_TRUE(window->create(uiatest::sizedParams(uiatest::tCreateParams::FIELD_SIZE |
                                                        uiatest::tCreateParams::FIELD_CLIENT_SIZE,
                                                    0, 0, 200, 120)));
    window->show(true);
    uiatest::pumpMessages();
    tick();
    tick();
    // The rule did apply to the target (its picture is there), and the layout is done.
    ASSERT_TRUE(pictureOf(*panel.target));
    EXPECT_FALSE(root->isLayoutRequested());
    EXPECT_FALSE(panel.row->isLayoutRequested());
    c.check(panel);

    // The panel is painted: the label above the row shows its colour.
    const auto id = reinterpret_cast<qxui::WindowId>(window->getHandle());
    // An empty framebuffer stands in when the headless backend has none for this window.
    const qxui::Framebuffer fb = qxui::headless().framebuffer(id).value_or(qxui::Framebuffer());
    // The top label is 20 high per its rule, and it must be over 2 so the pixel at +1, +1 lies
    // inside it.
    ASSERT_GT(top->getHeight(), 2);
    EXPECT_EQ(fb.pixel(top->getWindowPosition().x + 1, top->getWindowPosition().y + 1) |
                  0xFF000000u,
              kTopColour);
    // Clamping a value reports nothing, so no toolkit message may appear.
    EXPECT_TRUE(messages.empty()) << messageText();
}

// Each case is named by its name field, for example
// Sheet/HostileSheetTest.TheValueIsBoundedAndThePanelIsLaidOutAndPainted/MarginMax.
INSTANTIATE_TEST_SUITE_P(Sheet, HostileSheetTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tCase>& info)
                         { return std::string(info.param.name); });
} // namespace
