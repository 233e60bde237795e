/*
 * Checks when timers fire, with what arguments, and what their callbacks may do to them. Time
 * moves only when a test ticks the context, mostly with small millisecond values of its own, so
 * the results do not depend on the real clock. Callbacks run inside the tick call, which lets a
 * test check what they recorded as soon as it returns. Most tests use a bare context with just the
 * timer system; the last one leaves that system out.
 */
#include <zylCore/Timer.h>

#include "BareContext.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

using namespace zyl;
using namespace zyl::Core;
using namespace zyl::Core::Time;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace
{
using TimerFixture = zyl::Test::BareSystemTest<TimerSystem, zyl::Test::Tick::Context>;
} // namespace

TEST(TimerValueTest, PeriodsAndLabels)
{
    // The plain values are milliseconds, while getTime gives the same period in microseconds.
    const std::vector<std::pair<TimerValue, int>> periods = {{TimerValue::Slow, 10000},
                                                             {TimerValue::Medium, 1000},
                                                             {TimerValue::Fast, 100},
                                                             {TimerValue::VeryFast, 10},
                                                             {TimerValue::Fastest, 1}};
    for (const auto& i : periods)
    {
        EXPECT_EQ(i.second, getValue(i.first));
        EXPECT_EQ(microseconds(i.second * 1000), getTime(i.first));

        std::stringstream ss;
        ss << i.first;
        TimerValue read = TimerValue::Slow;
        ss >> read;
        EXPECT_EQ(i.first, read) << ss.str();
    }
    // An unknown label throws and leaves the variable as it was.
    std::stringstream ss("timer_slowest");
    TimerValue value = TimerValue::Fast;
    EXPECT_THROW(ss >> value, std::invalid_argument);
    EXPECT_EQ(TimerValue::Fast, value);
}

TEST_F(TimerFixture, StartedBeforeTheFirstTickFiresAtIt)
{
    // With no tick yet, the timer counts from the clock's zero point. A real reading is normally
    // far more than a second past that, so the first tick fires it, and the elapsed time is the
    // whole reading.
    auto timer = Timer::create(context);
    std::vector<std::pair<steady_clock::time_point, microseconds>> calls;
    timer->start(getTime(TimerValue::Medium),
                 [&calls](const steady_clock::time_point& time, const microseconds& elapsed)
                 { calls.emplace_back(time, elapsed); });

    // A real clock reading, as the main loop passes it.
    const auto now = steady_clock::now();
    context->tick(now, microseconds(0));
    ASSERT_EQ(1U, calls.size());
    EXPECT_EQ(now, calls[0].first);
    EXPECT_EQ(std::chrono::duration_cast<microseconds>(now.time_since_epoch()), calls[0].second);
    EXPECT_FALSE(timer->isActive());

    // Five seconds is well past the period, but a timer that does not repeat has ended with its
    // first firing.
    context->tick(now + std::chrono::seconds(5), microseconds(0));
    EXPECT_EQ(1U, calls.size());
}

// Times are in milliseconds from the clock's zero point, the same unit that tick() takes.
struct FiringCase
{
    const char* name;
    bool repeating;
    int64_t timeoutMs;
    std::vector<int64_t> ticks;    // the timer is started right after the first one
    std::vector<int64_t> expected; // the ticks at which it fires
};

inline void PrintTo(const FiringCase& value, std::ostream* out)
{
    *out << value.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TimerFiring : public TimerFixture, public ::testing::WithParamInterface<FiringCase>
{
};

TEST_P(TimerFiring, FiresAtTheTicksPastItsTimeout)
{
    const auto& param = GetParam();
    auto timer = Timer::create(context);
    timer->setRepeating(param.repeating);
    std::vector<int64_t> fired;
    std::vector<int64_t> elapsed;
    // This tick must come before the start, because a timer counts from the latest tick and not
    // from the moment of the call.
    tick(param.ticks[0]);
    const int64_t startedAt = param.ticks[0];
    int64_t last = startedAt;
    timer->start(milliseconds(param.timeoutMs),
                 [&](const steady_clock::time_point& time, const microseconds& value)
                 {
                     const int64_t ms =
                         std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
                     fired.push_back(ms);
                     // The callback receives the time since the previous firing, or since the
                     // start for the first one, not the nominal timeout.
                     EXPECT_EQ(microseconds((ms - last) * 1000), value);
                     last = ms;
                 });
    for (size_t i = 1; i < param.ticks.size(); ++i)
    {
        tick(param.ticks[i]);
    }
    EXPECT_EQ(param.expected, fired);
    // Whatever the ticks were, a single shot has ended by now and a repeating timer is still
    // running.
    EXPECT_EQ(param.repeating, timer->isActive());
}

// In "Repeating", the firing at 12200 comes 200 ms late and the next period counts from there:
// 13000 is only 800 ms on, while 13200 is exactly 1000. The gap up to 16000 spans more than two
// periods but gives one call. With a zero timeout, even a second tick at the same time fires.
INSTANTIATE_TEST_SUITE_P(Timers, TimerFiring,
                         ::testing::Values(
                             // Fires exactly at the timeout, once.
                             FiringCase{"OneShot", false, 1000, {10000, 10500, 10999, 11000, 12000}, {11000}},
                             // Each period counts from the tick that fired; late ticks do not catch up.
                             FiringCase{"Repeating",
                                        true,
                                        1000,
                                        {10000, 10500, 11000, 11500, 12200, 13000, 13200, 16000},
                                        {11000, 12200, 13200, 16000}},
                             FiringCase{"RepeatingZeroFiresAtEveryTick", true, 0, {5, 6, 7, 7}, {6, 7, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TimerFixture, EmptyCallbackStillEndsOrRestarts)
{
    auto oneShot = Timer::create(context);
    auto repeating = Timer::create(context);
    repeating->setRepeating(true);
    tick(0);
    // A null callback is allowed; the timer keeps its schedule and has nothing to call.
    oneShot->start(milliseconds(10), nullptr);
    repeating->start(milliseconds(10), nullptr);
    tick(5);
    // Five of the ten milliseconds have passed, so neither timer is due yet.
    EXPECT_TRUE(oneShot->isActive());
    tick(10);
    EXPECT_FALSE(oneShot->isActive());
    EXPECT_TRUE(repeating->isActive());
}

TEST_F(TimerFixture, RestartCountsFromTheLastTickBeforeStart)
{
    auto timer = Timer::create(context);
    int count = 0;
    tick(0);
    timer->start(milliseconds(100),
                 [&count](const steady_clock::time_point&, const microseconds&) { ++count; });
    tick(50);
    // Stopped halfway; the tick at 200 lies past the old due time of 100 and must not fire it.
    timer->stop();
    tick(200);
    EXPECT_EQ(0, count);
    tick(250);
    // Due at 350, counted from the tick at 250. Had it kept the earlier start at 0 or counted from
    // the tick at 200, it would already have fired at 349.
    timer->start(milliseconds(100),
                 [&count](const steady_clock::time_point&, const microseconds&) { ++count; });
    tick(349);
    EXPECT_EQ(0, count);
    tick(350);
    EXPECT_EQ(1, count);
}

TEST_F(TimerFixture, ReleasedTimersStopFiring)
{
    auto first = Timer::create(context);
    auto second = Timer::create(context);
    auto third = Timer::create(context);
    std::vector<std::string> calls;
    // Holds the timer made inside the callback. Letting go of the last reference ends a timer, so
    // a local variable there would end it before it could fire.
    std::shared_ptr<Timer> created;
    for (auto* timer : {&first, &second, &third})
    {
        (*timer)->setRepeating(true);
    }
    // The calls are expected in the order in which the timers are started, so this one runs before
    // the timer it releases.
    first->start(microseconds(0),
                 [&](const steady_clock::time_point&, const microseconds&)
                 {
                     calls.push_back("first");
                     // Released inside another timer's callback, and a new timer made in a pass.
                     second.reset();
                     if (!created)
                     {
                         // Made only on the first call, as the callback runs again on the second
                         // tick.
                         created = Timer::create(context);
                         created->start(microseconds(0),
                                        [&](const steady_clock::time_point&, const microseconds&)
                                        { calls.push_back("created"); });
                     }
                 });
    second->start(microseconds(0),
                  [&](const steady_clock::time_point&, const microseconds&) { calls.push_back("second"); });
    third->start(microseconds(0),
                 [&](const steady_clock::time_point&, const microseconds&)
                 {
                     calls.push_back("third");
                     // Released inside its own callback: it must live until its tick returns.
                     third.reset();
                 });
    // In the first pass "second" is gone before its turn, and "created" has to wait although its
    // timeout is zero. In the next pass "third" is gone too, which leaves "first" and "created".
    tick(1);
    EXPECT_EQ((std::vector<std::string>{"first", "third"}), calls);
    calls.clear();
    tick(2);
    EXPECT_EQ((std::vector<std::string>{"first", "created"}), calls);
}

TEST_F(TimerFixture, EveryTimerOfAPassGetsTheTickTime)
{
    std::vector<steady_clock::time_point> times;
    // Keeps the timers alive until the tick; without these references none would fire.
    std::vector<std::shared_ptr<Timer>> timers;
    for (int i = 0; i < 3; ++i)
    {
        timers.push_back(Timer::create(context));
        timers.back()->start(microseconds(0), [&times](const steady_clock::time_point& time,
                                                       const microseconds&) { times.push_back(time); });
    }
    // All three must receive exactly this value, which they would not if each read the clock for
    // itself.
    const auto now = steady_clock::now();
    context->tick(now, microseconds(0));
    EXPECT_EQ(std::vector<steady_clock::time_point>(3, now), times);
}

TEST_F(TimerFixture, CallbackMayReplaceItself)
{
    auto timer = Timer::create(context);
    timer->setRepeating(true);
    std::vector<std::string> calls;
    // The callback restarts its own timer while it is still running. The new callback takes over
    // from the next tick on: it does not fire in the same pass despite the zero timeout, and the
    // old one is not called again.
    timer->start(microseconds(0),
                 [&](const steady_clock::time_point&, const microseconds&)
                 {
                     calls.push_back("old");
                     timer->start(microseconds(0), [&](const steady_clock::time_point&, const microseconds&)
                                  { calls.push_back("new"); });
                     // Uses a captured reference after the restart, so the running callback must
                     // stay alive until it returns even though it has been replaced.
                     calls.push_back("old, after the restart");
                 });
    tick(1);
    tick(2);
    EXPECT_EQ((std::vector<std::string>{"old", "old, after the restart", "new"}), calls);
}

TEST(TimerTest, ContextWithoutTimerSystemNeverFires)
{
    // Creating and starting a timer works without the timer system, but nothing drives it. The
    // zero timeout would otherwise be due at this first tick.
    auto context = zyl::Test::BareContext::create();
    auto timer = Timer::create(context);
    bool fired = false;
    timer->start(microseconds(0),
                 [&fired](const steady_clock::time_point&, const microseconds&) { fired = true; });
    context->tick(steady_clock::now(), microseconds(0));
    EXPECT_FALSE(fired);
}
