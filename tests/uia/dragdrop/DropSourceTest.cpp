// The drag start detector: which presses it holds, how far and how long the pointer must move,
// and what ends a pending press; on the headless display's clock.
#include "qx/uia/DropSource.h"
#include "qx/uia/Events.h"

#include "ui/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace QX::UIA;

// Records every pointer record the detector passes to canStartDrag and answers with agrees;
// setEnabled writes the flag the detector checks before it asks.
class TestSource : public DropSource
{
public:
    bool canStartDrag(const MouseEventData* mouse) override
    {
        asked.push_back(*mouse);
        return agrees;
    }
    void setEnabled(bool enabled) { m_bEnabled = enabled; }

    bool agrees = true;
    std::vector<MouseEventData> asked;
};

// In this file buttons 1, 2 and 4 are left, right and middle, and actions 1, 2 and 3 are press,
// release and double click, as the case names below show; the position defaults to the press point
// (100, 50).
MouseEventData button(QX::GP::u32 which, QX::GP::u32 action, int x = 100, int y = 50)
{
    return MouseEventData{x, y, 0, which, action};
}

// The answers are 0 for nothing pending, 1 for a held press still pending and 2 for a drag that
// starts on this move, as the cases in this file use them.
int moveTo(DropSource& source, int x, int y, int eventId = EVENT_MOUSE_DRAG)
{
    // Moves carry the pointer record; the detector reads its x and y.
    const MouseEventData mouse{x, y, 0, 0, 0};
    return source.handleMouseEvent(eventId, &mouse);
}

// Each case is one move after a left press at (100, 50): the offset, the drag delay set on the
// source, and how long the clock runs before the move.
struct tMoveCase
{
    const char* name;
    int dx;
    int dy;
    int delay;    // ms
    int elapsed;  // ms from the press to the move
    int expected; // the detector's answer
};

// The detector reads the performance counter: the headless display's clock, started first.
class DropSourceMoveTest : public ::testing::TestWithParam<tMoveCase>
{
protected:
    // The headless display is started before each test, so its clock is running when the press is
    // stamped.
    void SetUp() override { qxui::headless(); }
};

// Traced from the table: with no delay, offsets (2, 1) and (-1, -2) stay pending even after 500
// ms, while (2, 2) and (-3, 0) start at once; with a 200 ms delay, a far move at 150 ms stays
// pending and one at exactly 200 ms starts, so the bound is inclusive.
TEST_P(DropSourceMoveTest, AnswersPendingUntilFarEnoughAndLateEnough)
{
    const tMoveCase& c = GetParam();
    TestSource source;
    source.setDragDelay(c.delay);
    const MouseEventData press = button(1, 1);
    ASSERT_EQ(source.handleMouseEvent(EVENT_MOUSE_BUTTON, &press), 1);
    qxui::headless().advanceMilliseconds(c.elapsed);
    EXPECT_EQ(moveTo(source, 100 + c.dx, 50 + c.dy), c.expected);
    // A started drag ends the pending press; a pending one stays.
    EXPECT_EQ(moveTo(source, 100 + c.dx, 50 + c.dy), c.expected == 2 ? 0 : c.expected);
}

// The lambda names each instance after its case name, so a failure points at the exact row.
INSTANTIATE_TEST_SUITE_P(Moves, DropSourceMoveTest,
                         ::testing::Values(tMoveCase{"still", 0, 0, 0, 0, 1},
                                           tMoveCase{"two_right_one_down", 2, 1, 0, 500, 1},
                                           tMoveCase{"one_left_two_up", -1, -2, 0, 500, 1},
                                           tMoveCase{"two_right_two_down", 2, 2, 0, 0, 2},
                                           tMoveCase{"three_left", -3, 0, 0, 0, 2},
                                           tMoveCase{"far_before_the_delay", 2, 2, 200, 150, 1},
                                           tMoveCase{"far_just_at_the_delay", 2, 2, 200, 200, 2},
                                           tMoveCase{"far_after_the_delay", 20, -20, 200, 1000, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

class DropSourceTest : public ::testing::Test
{
protected:
    void SetUp() override { qxui::headless(); }
};

TEST_F(DropSourceTest, OnlyAnAgreedLeftPressIsHeld)
{
    struct tCase
    {
        const char* name;
        MouseEventData press;
        bool agrees;
        bool enabled;
        int expected;
        bool asked;
    };
    // Only an enabled left press that the source agrees to is held; a refusal still asks the
    // source, but the disabled case and every other button never reach canStartDrag.
    const tCase cases[] = {
        {"left press", button(1, 1), true, true, 1, true},
        {"refused by the source", button(1, 1), false, true, 0, true},
        {"disabled", button(1, 1), true, false, 0, false},
        {"left double click", button(1, 3), true, true, 0, false},
        {"left release", button(1, 2), true, true, 0, false},
        {"right press", button(2, 1), true, true, 0, false},
        {"middle press", button(4, 1), true, true, 0, false},
    };
    for (const tCase& c : cases)
    {
        TestSource source;
        source.agrees = c.agrees;
        source.setEnabled(c.enabled);
        EXPECT_EQ(source.handleMouseEvent(EVENT_MOUSE_BUTTON, &c.press), c.expected) << c.name;
        EXPECT_EQ(source.asked.size(), c.asked ? 1u : 0u) << c.name;
        // (150, 90) is 50 right and 40 down from the press, far past the threshold, so a held
        // press turns into a drag and every other case answers 0.
        EXPECT_EQ(moveTo(source, 150, 90), c.expected == 1 ? 2 : 0)
            << c.name << ": only a held press starts a drag";
    }
}

TEST_F(DropSourceTest, ButtonsAndLeavingEndAPendingPress)
{
    const MouseEventData press = button(1, 1);
    const MouseEventData release = button(1, 2);
    const MouseEventData right = button(2, 1);
    // The null entry stands for the leave event, which carries no record.
    const MouseEventData* enders[] = {&release, &right, nullptr};
    for (const MouseEventData* ender : enders)
    {
        TestSource source;
        ASSERT_EQ(source.handleMouseEvent(EVENT_MOUSE_BUTTON, &press), 1);
        if (ender)
            EXPECT_EQ(source.handleMouseEvent(EVENT_MOUSE_BUTTON, ender), 0);
        else
            EXPECT_EQ(source.handleMouseEvent(EVENT_MOUSE_LEAVE, nullptr), 0);
        EXPECT_EQ(moveTo(source, 180, 90), 0) << "nothing pending any more";
    }

    // Plain moves count as well as drags; other events are not the detector's.
    TestSource source;
    ASSERT_EQ(source.handleMouseEvent(EVENT_MOUSE_BUTTON, &press), 1);
    // A move of one pixel across and one down keeps the press pending.
    EXPECT_EQ(moveTo(source, 101, 51, EVENT_MOUSE_MOVE), 1);
    // A wheel event answers 0 but leaves the press pending, so the next move, 10 down, starts the
    // drag.
    EXPECT_EQ(source.handleMouseEvent(EVENT_MOUSE_WHEEL, nullptr), 0);
    EXPECT_EQ(moveTo(source, 100, 60, EVENT_MOUSE_MOVE), 2);
}
} // namespace
