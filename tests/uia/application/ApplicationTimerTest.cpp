// The application's timers: periods rounded to whole ticks, the skip rule, priority order, the
// tick timer that runs exactly while timers exist, timers stopped during their own events
// (also from a nested pass, as a modal loop inside a timer event runs one) and an exception from
// a timer's event, which goes through the foundation's filter and on out of the pass.
#include "ApplicationFixture.h"
#include "FilterWatch.h"

#include "qx/uia/EventTarget.h"

#include "win/Messages.h"
#include "win/Timers.h"

#include <stdexcept>

#include <string>

namespace
{
using QX::UIA::ApplicationTimer;
using QX::UIA::EVENT_TIMER;

// Records each timer event's period and writes its name to the shared log when it has one. It then
// runs onTimer with the timer; any other event is left unhandled by returning false.
class TimerTarget : public QX::UIA::EventTarget
{
public:
    explicit TimerTarget(std::string name = "", std::vector<std::string>* log = nullptr)
        : m_name(std::move(name)), m_pLog(log)
    {
    }
    bool handleEvent(int eventId, void* data) override
    {
        if (eventId != EVENT_TIMER)
            return false;
        const auto* record = static_cast<QX::UIA::tTimerEventData*>(data);
        periods.push_back(record->period);
        if (m_pLog)
            m_pLog->push_back(m_name);
        if (onTimer)
            onTimer(record->timer);
        return true;
    }

    std::vector<int> periods;
    // Runs inside the event, so a test can stop timers while the pass is under way.
    std::function<void(ApplicationTimer*)> onTimer;

private:
    std::string m_name;
    std::vector<std::string>* m_pLog;
};

class ApplicationTimerTest : public uiatest::ApplicationFixture
{
};

struct tRounding
{
    int asked;
    int period;
};

TEST_F(ApplicationTimerTest, StartTimerRoundsToWholeTicks)
{
    // Periods go to the nearest multiple of the 40 ms tick, with halves rounding down, and never
    // below one tick: 60 is 1.5 ticks and gives 40, 61 gives 80, 100 gives 80, 101 gives 120,
    // while 0 and -5 give 40.
    const tRounding table[] = {{0, 40},  {40, 40},  {59, 40},   {60, 40},
                               {61, 80}, {100, 80}, {101, 120}, {-5, 40}};
    for (const tRounding& row : table)
    {
        TimerTarget target;
        ApplicationTimer* timer = target.startTimer(row.asked, 0);
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->period, row.period) << "asked " << row.asked;
        // stopTimer gives null once it has stopped the timer. A target stopping another target's
        // timer gets the pointer back instead.
        EXPECT_EQ(target.stopTimer(timer), nullptr);
    }
}

TEST_F(ApplicationTimerTest, ADirectFiftyMillisecondTimerSkipsALatePeriod)
{
    TimerTarget target;
    // addTimer keeps the 50 ms period, which is not a whole number of 40 ms ticks.
    ApplicationTimer* timer = application->addTimer(&target, 50, 0);
    // Expected per 40 ms tick: first 10 ms left and no event; then the timer is 30 ms overdue and
    // skips, leaving 20 without an event; then it fires and reloads the full 50; then 10 again.
    const int remaining[] = {10, 20, 50, 10};
    const std::size_t events[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
    {
        application->processTimers();
        EXPECT_EQ(timer->remaining, remaining[i]) << "tick " << i + 1;
        EXPECT_EQ(target.periods.size(), events[i]) << "tick " << i + 1;
    }
    EXPECT_EQ(target.periods, std::vector<int>{50});
    application->removeTimer(timer);
}

TEST_F(ApplicationTimerTest, APeriodUnderOneTickFiresEveryTick)
{
    // Under half a tick the skip rule alone would never let it fire.
    TimerTarget target;
    ApplicationTimer* timer = application->addTimer(&target, 10, 0);
    // addTimer raises the 10 ms period to one tick, and the timer fires in each of the five
    // passes.
    EXPECT_EQ(timer->period, 40);
    for (int i = 0; i < 5; ++i)
        application->processTimers();
    EXPECT_EQ(target.periods.size(), 5u);
    application->removeTimer(timer);
}

TEST_F(ApplicationTimerTest, HigherPrioritiesRunFirstAndEqualOnesInTheirOrder)
{
    std::vector<std::string> log;
    TimerTarget a("a", &log), b("b", &log), low("low", &log), high("high", &log);
    // Added in the order a, low, b, high. The expected order puts priority 5 first, the two zeros
    // in the order they were added, and -10 last.
    ApplicationTimer* timers[] = {
        application->addTimer(&a, 40, 0), application->addTimer(&low, 40, -10),
        application->addTimer(&b, 40, 0), application->addTimer(&high, 40, 5)};
    application->processTimers();
    EXPECT_EQ(log, (std::vector<std::string>{"high", "a", "b", "low"}));
    for (ApplicationTimer* timer : timers)
        application->removeTimer(timer);
}

TEST_F(ApplicationTimerTest, TheTickRunsExactlyWhileTimersExist)
{
    EXPECT_EQ(application->getTickTimerId(), 0u);
    TimerTarget target;
    ApplicationTimer* first = target.startTimer(40, 0);
    const UINT_PTR tick = application->getTickTimerId();
    EXPECT_NE(tick, 0u);
    ApplicationTimer* second = target.startTimer(80, 0);
    // A second timer reuses the running tick, and stopping one of two timers keeps it.
    EXPECT_EQ(application->getTickTimerId(), tick);
    target.stopTimer(first);
    EXPECT_EQ(application->getTickTimerId(), tick);
    target.stopTimer(second);
    EXPECT_EQ(application->getTickTimerId(), 0u);
    // KillTimer failing on the old id shows the application already killed that timer.
    EXPECT_FALSE(KillTimer(nullptr, tick)) << "the OS timer was killed";
    ApplicationTimer* again = target.startTimer(40, 0);
    EXPECT_NE(application->getTickTimerId(), 0u);
    target.stopTimer(again);
}

TEST_F(ApplicationTimerTest, TheTickTimerDrivesTheTimersThroughTheMessageLoopsThread)
{
    TimerTarget target;
    ApplicationTimer* timer = target.startTimer(80, 0);
    MSG message{};
    // Four messages fetched and dispatched as the loop would give two events of the 80 ms timer,
    // each carrying the period 80.
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(target.periods, (std::vector<int>{80, 80}));
    target.stopTimer(timer);
}

TEST_F(ApplicationTimerTest, ATimerStoppingItselfAndAnotherInItsEvent)
{
    std::vector<std::string> log;
    TimerTarget first("first", &log), second("second", &log), third("third", &log);
    ApplicationTimer* firstTimer = application->addTimer(&first, 40, 0);
    ApplicationTimer* secondTimer = application->addTimer(&second, 40, 0);
    application->addTimer(&third, 40, 0);
    // Inside its event, the first timer stops itself, which only marks it removePending. It also
    // stops the second timer before that one's turn comes.
    first.onTimer = [&](ApplicationTimer* own)
    {
        EXPECT_EQ(first.stopTimer(own), nullptr);
        EXPECT_TRUE(own->removePending) << "freed only after its event";
        EXPECT_EQ(second.stopTimer(secondTimer), nullptr);
    };
    // Before the pass, a target other than the owner cannot stop the first timer and gets it back.
    EXPECT_EQ(second.stopTimer(firstTimer), firstTimer);
    application->processTimers();
    // The second timer was stopped before its turn, so only first and third ran, and afterwards
    // the list holds the third alone.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    ASSERT_NE(application->getFirstTimer(), nullptr);
    EXPECT_EQ(application->getFirstTimer()->target, &third);
    EXPECT_EQ(application->getFirstTimer()->next, nullptr);
    third.stopTimer(const_cast<ApplicationTimer*>(application->getFirstTimer()));
}

TEST_F(ApplicationTimerTest, ATimerStoppedInANestedPassIsFreedByTheOuterOne)
{
    TimerTarget modal, other;
    ApplicationTimer* modalTimer = application->addTimer(&modal, 40, 0);
    application->addTimer(&other, 40, 0);
    int nestedPasses = 0;
    // The modal timer stops itself and then runs two nested passes. The nested passes must skip it
    // while it is removePending, and the outer pass frees it.
    modal.onTimer = [&](ApplicationTimer* own)
    {
        // Only the first event opens the modal loop; a second one would be the fault itself.
        if (modal.periods.size() > 1)
            return;
        modal.stopTimer(own);
        // A modal loop inside the event ticks the timers again, twice.
        for (; nestedPasses < 2; ++nestedPasses)
            application->processTimers();
        EXPECT_TRUE(own->removePending);
        EXPECT_EQ(application->getFirstTimer(), own) << "still listed while busy outside";
    };
    application->processTimers();
    // Its target may already be gone (closed in that modal loop, its timer stopped first).
    EXPECT_EQ(modal.periods.size(), 1u) << "a stopped timer got an event from the nested pass";
    EXPECT_EQ(application->getFirstTimer()->target, &other);
    // The other timer fired once in each nested pass and once in the outer pass, which makes three
    // events.
    EXPECT_EQ(other.periods.size(), 3u);
    (void)modalTimer;
    other.stopTimer(const_cast<ApplicationTimer*>(application->getFirstTimer()));
}

TEST_F(ApplicationTimerTest, AnExceptionFromATimerPassesTheFilterAndEndsThePass)
{
    TimerTarget thrower, after;
    ApplicationTimer* throwing = application->addTimer(&thrower, 40, 0);
    ApplicationTimer* later = application->addTimer(&after, 40, 0);
    int throws = 1;
    thrower.onTimer = [&](ApplicationTimer* own)
    {
        // Throws only on the first event: throws-- yields 1 and then 0.
        if (throws-- > 0)
        {
            thrower.stopTimer(own);
            throw std::runtime_error("timer event failed");
        }
    };
    {
        uiatest::FilterWatch watch;
        EXPECT_THROW(application->processTimers(), std::runtime_error)
            << "the filter passes every exception on";
        EXPECT_TRUE(watch.filterSawAnException());
    }
    EXPECT_TRUE(after.periods.empty()) << "the pass ended";
    // Although the exception ended the pass, the timer stopped in the throwing event is freed, and
    // the later timer's busy count is back at 0.
    EXPECT_EQ(application->getFirstTimer(), later) << "the stopped timer is freed";
    EXPECT_EQ(later->busyCount, 0);
    application->processTimers();
    EXPECT_EQ(after.periods.size(), 1u);
    (void)throwing;
    application->removeTimer(later);
}
} // namespace
