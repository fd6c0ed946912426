// The switcher steps through its range on clicks and Enter (reported; a value the program sets
// is not) and picks a picture frame per value.
#include "../widgets/WidgetFixture.h"

#include "qx/qwl/StyleSheet.h"
#include "qx/qwl/StyleValue.h"
#include "qx/qwl/Switcher.h"
#include "qx/uia/KeyCodes.h"

#include <limits>

namespace
{
using namespace qwltest;
using QX::QWL::Switcher;

class SwitcherTest : public WidgetFixture
{
public:
    std::shared_ptr<Switcher> build(s32 start, s32 count, s32 initial = 0)
    {
        auto root = makePane(200, 100);
        auto switcher = std::make_shared<Switcher>();
        root->addChild(switcher, u"switch");
        switcher->setExplicitPosition(true);
        switcher->setPosition(Point(10, 10));
        switcher->setSize(Point(40, 20));
        // The initial value is set before the signal is connected and before init, so any clamping
        // that init does is reported, while this setValue is not.
        switcher->setValue(initial);
        switcher->sigValueChanged.connect([this](int value) { values.push_back(value); });
        switcher->init(u"", start, count, "");
        tick();
        return switcher;
    }
    // (20, 20) lies inside the switcher at (10, 10), 40 x 20.
    void click()
    {
        press(20, 20);
        release(20, 20);
    }
    std::vector<int> values;
};

TEST_F(SwitcherTest, ClicksStepThroughTheRange)
{
    struct tCase
    {
        const char* name;
        s32 start, count, initial;
        int clicks;
        std::vector<int> expected;
    };
    // Range 0..1 toggles; start 3 with count 3 covers 3..5 and wraps from 5 to 3; an initial 9 is
    // clamped to 5 and 1 to 3, each reported once with no click.
    const tCase cases[] = {
        {"default range toggles", 0, 2, 0, 3, {1, 0, 1}},
        {"start 3 count 3 wraps", 3, 3, 3, 4, {4, 5, 3, 4}},
        {"a value above the range is clamped at init", 3, 3, 9, 0, {5}},
        {"a value below the range is clamped at init", 3, 3, 1, 0, {3}},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto switcher = build(c.start, c.count, c.initial);
        for (int i = 0; i < c.clicks; ++i)
            click();
        EXPECT_EQ(values, c.expected);
        // The value held afterwards is the last one reported.
        EXPECT_EQ(switcher->getValue(), c.expected.back());
        values.clear();
        pane.reset();
    }
}

TEST_F(SwitcherTest, DoubleClickAdvancesOnceAndReportsTheDoublePress)
{
    auto switcher = build(0, 2);
    int doubles = 0;
    switcher->sigDoublePressed.connect([&](const Widget::MouseData*) { ++doubles; });
    click();
    QX::UIA::MouseEventData dbl{20, 20, 0, 1, 3};
    // This record, built like the left double press in the passed-on clicks test, fires
    // sigDoublePressed but adds no step: values keeps only the first click's 1.
    pane->handleWindowEvent(QX::UIA::EVENT_MOUSE_BUTTON, &dbl);
    release(20, 20);
    EXPECT_EQ(values, std::vector<int>{1});
    EXPECT_EQ(doubles, 1);
}

TEST_F(SwitcherTest, EnterAdvances)
{
    auto switcher = build(0, 2);
    QX::UIA::tKeyDownEventData enter{QX::UIA::KEY_ENTER, 0, true};
    // Enter is handled and steps 0 to 1, while 'A' is not handled and changes nothing.
    EXPECT_TRUE(switcher->onKeyEvent(QX::UIA::EVENT_KEY_DOWN, &enter));
    QX::UIA::tKeyDownEventData other{'A', 0, true};
    EXPECT_FALSE(switcher->onKeyEvent(QX::UIA::EVENT_KEY_DOWN, &other));
    EXPECT_EQ(values, std::vector<int>{1});
}

TEST_F(SwitcherTest, AValueSetByTheProgramIsNotReportedAsAChange)
{
    auto switcher = build(0, 3);
    switcher->setValue(2);
    EXPECT_EQ(switcher->getValue(), 2);
    EXPECT_TRUE(values.empty()) << "sigValueChanged is for clicks and Enter";
    click();
    // The click steps on from 2, the last value of 0..2, and wraps to 0.
    EXPECT_EQ(values, std::vector<int>{0}) << "the click steps on from the value set";
}

TEST_F(SwitcherTest, FrameIndexFollowsTheValue)
{
    auto switcher = build(3, 3);
    // Without animations for the range, the frame index is returned unchanged.
    EXPECT_EQ(switcher->frameIndexOf(1), 1); // no animations for the range
    QX::QWL::StyleSheet sheet(nullptr);
    sheet.loadFromString("Switcher { animations_for_range: 6 }");
    pane->setOwnStyleSheet(&sheet);
    switcher->invalidateStyle();
    tick();
    EXPECT_EQ(switcher->getAnimationsForRange(), 6);
    switcher->setValue(5);
    // Six animations over the 3 values of 3..5 give 2 frames per value, so value 5, the third,
    // adds (5 - 3) * 2 = 4, while value 3 adds nothing.
    EXPECT_EQ(switcher->frameIndexOf(1), 1 + 4);
    switcher->setValue(3);
    EXPECT_EQ(switcher->frameIndexOf(1), 1);
    // The pane's sheet is cleared before the local sheet goes out of scope.
    pane->setOwnStyleSheet(nullptr);
}

TEST_F(SwitcherTest, FrameIndexOfTheLargestAnimationsAndIndices)
{
    // Skins give any 32-bit value: the animations are taken within the sheet's bound, the index
    // (not bounded) grows by the exact share of them, and an index beyond the integers stays at
    // their ends.
    constexpr s32 kBound = QX::QWL::kStyleIntegerBound;
    // Row by row: the animations are capped at kBound, so value 5 (offset 2 of 3) adds 2 * kBound
    // / 3 to index 1 and to -2147483647; kMax stays kMax with 6 animations and with the cap; value
    // 3 adds nothing, so kMin stays kMin.
    constexpr s32 kMax = std::numeric_limits<s32>::max();
    constexpr s32 kMin = std::numeric_limits<s32>::min();
    const struct
    {
        const char* sheet;
        s32 value, index, frame;
    } rows[] = {
        {"Switcher { animations_for_range: 2147483647 }", 5, 1, 1 + 2 * kBound / 3},
        {"Switcher { animations_for_range: 2147483647 }", 5, -2147483647,
         -2147483647 + 2 * kBound / 3},
        {"Switcher { animations_for_range: 6 }", 5, kMax, kMax},
        {"Switcher { animations_for_range: 2147483647 }", 5, kMax, kMax},
        {"Switcher { animations_for_range: 2147483647 }", 3, kMin, kMin},
    };
    // One switcher serves all rows; each row loads its own sheet and restyles with a tick before
    // setting the value.
    auto switcher = build(3, 3);
    for (const auto& row : rows)
    {
        QX::QWL::StyleSheet sheet(nullptr);
        sheet.loadFromString(row.sheet);
        pane->setOwnStyleSheet(&sheet);
        switcher->invalidateStyle();
        tick();
        switcher->setValue(row.value);
        EXPECT_EQ(switcher->frameIndexOf(row.index), row.frame) << row.sheet << " " << row.index;
        pane->setOwnStyleSheet(nullptr);
    }
}
} // namespace
