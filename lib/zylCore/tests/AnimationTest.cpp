/*
 * Checks animations by feeding their system tick times by hand and comparing what the callbacks
 * receive. The fixture owns a bare context with that one system, and its tick() reaches the system
 * directly, so a test decides how much time passes. The usual order is a tick at t0, start(),
 * further ticks and then a look at the values gathered by the lambdas. The tick before start()
 * matters: the expected values count the elapsed time from the latest tick.
 */
#include <zylCore/Animation.h>

#include "BareContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::Core;
using namespace zyl::Core::Animation;
using std::chrono::milliseconds;

namespace
{
using AnimationFixture = zyl::Test::BareSystemTest<System>;

// In milliseconds. The clock already stands at 100 s, so a run timed from zero would be over at
// its first tick: the longest duration here is 10 s.
const int64_t t0 = 100000;
} // namespace

// The value starts as EaseIn, so the first read has to change it. The failed read must throw and
// leave it at Linear.
TEST(AnimationTypeTest, Labels)
{
    std::stringstream ss;
    ss << Type::Linear << " " << Type::SmoothStep << " " << Type::Sine;
    EXPECT_EQ("animation_type_linear animation_type_smooth_step animation_type_sine", ss.str());
    Type value = Type::EaseIn;
    ss >> value;
    EXPECT_EQ(Type::Linear, value);
    std::stringstream bad("animation_type_bounce");
    EXPECT_THROW(bad >> value, std::invalid_argument);
    EXPECT_EQ(Type::Linear, value);
}

// One row of the table below. The ticks are milliseconds after t0, and values holds one expected
// report for each of them.
struct Run
{
    const char* name;
    Type type;
    float begin;
    float end;
    int64_t durationMs;
    std::vector<int64_t> ticks; // after the start
    std::vector<float> values;  // reported at each tick
    size_t endTick;             // the index of the tick that ends the run
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
inline void PrintTo(const Run& value, std::ostream* out)
{
    *out << value.name;
}

class AnimationRuns : public AnimationFixture, public ::testing::WithParamInterface<Run>
{
};

// The lambda for the end captures tickIndex by reference, so it records which tick of the loop
// ended the run. That is why the index is declared outside the loop.
TEST_P(AnimationRuns, ReportTheirValuesAndEnd)
{
    const auto& param = GetParam();
    auto animation = Animation::Animation::create(context);
    animation->setType(param.type);
    tick(t0);
    std::vector<float> values;
    std::vector<std::pair<size_t, float>> ends;
    size_t tickIndex = 0;
    animation->start(
        param.begin, param.end, milliseconds(param.durationMs),
        [&values](float value) { values.push_back(value); },
        [&](float value) { ends.emplace_back(tickIndex, value); });
    for (; tickIndex < param.ticks.size(); ++tickIndex)
    {
        tick(t0 + param.ticks[tickIndex]);
    }
    ASSERT_EQ(param.values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_NEAR(param.values[i], values[i], 1e-4) << "tick " << i;
    }
    ASSERT_EQ(1U, ends.size());
    EXPECT_EQ(param.endTick, ends[0].first);
    // The end callback gets the target, not the last value reported: the "Sine" row ends with 10
    // although its last value is 0.
    EXPECT_EQ(param.end, ends[0].second);
    EXPECT_FALSE(animation->isActive());
}

// The expected values follow from the fraction of the duration that has passed. EaseIn squares it:
// 0.5 * 0.5 * 10 = 2.5. EaseOut at 0.25 has covered half the way, the square root, so 2 of 4.
// SmoothStep at 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625, so 1.5625 of 10. Sine climbs to
// its peak at half time and returns, which looks the same in both directions.
INSTANTIATE_TEST_SUITE_P(
    Animations, AnimationRuns,
    ::testing::Values(
        // A tick exactly at the duration reports the end value but does not finish yet.
        Run{"Linear", Type::Linear, 0, 10, 1000, {250, 500, 750, 1000, 1001}, {2.5, 5, 7.5, 10, 10}, 4},
        Run{"EaseIn", Type::EaseIn, 0, 10, 1000, {500, 1001}, {2.5, 10}, 1},
        // Falling runs play the rising curve backwards: fast first, slow at the end.
        Run{"EaseInFalling", Type::EaseIn, 10, 0, 1000, {0, 500, 1001}, {10, 2.5, 0}, 2},
        Run{"EaseOut", Type::EaseOut, 0, 4, 1000, {250, 1001}, {2, 4}, 1},
        Run{"SmoothStep", Type::SmoothStep, 0, 10, 1000, {250, 500, 1001}, {1.5625, 5, 10}, 2},
        Run{"Sine", Type::Sine, 0, 10, 1000, {0, 250, 500, 750, 1000, 1001}, {0, 5, 10, 5, 0, 0}, 5},
        Run{"SineFalling", Type::Sine, 10, 0, 1000, {0, 250, 500, 750, 1000, 1001}, {0, 5, 10, 5, 0, 0}, 5},
        Run{"Equal", Type::Linear, 3, 3, 1000, {0, 500, 1001}, {3, 3, 3}, 2},
        // Nothing to divide by: the final value at once, the end at the first later tick.
        Run{"ZeroDuration", Type::Linear, 0, 10, 0, {0, 1}, {10, 10}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// With no earlier tick to count from, a real clock reading lies far past the one-second duration,
// so the first tick reports the target and ends the run.
TEST_F(AnimationFixture, StartedBeforeTheFirstTickEndsAtIt)
{
    auto animation = Animation::Animation::create(context);
    std::vector<float> values;
    std::vector<float> ends;
    animation->start(
        1, 2, std::chrono::seconds(1), [&values](float value) { values.push_back(value); },
        [&ends](float value) { ends.push_back(value); });
    // Through the context's own tick, with a real clock reading.
    context->tick(std::chrono::steady_clock::now(), std::chrono::microseconds(0));
    EXPECT_EQ(std::vector<float>{2}, values);
    EXPECT_EQ(std::vector<float>{2}, ends);
    EXPECT_FALSE(animation->isActive());
}

// The second round counts from the tick at 120 that ended the first, not from 100: at 170 it is 50
// ms old and reports 5, where a start at 100 would give 7. At 221 it is 101 ms old and ends.
TEST_F(AnimationFixture, RepeatingStartsOverAtTheEndingTick)
{
    auto animation = Animation::Animation::create(context);
    animation->setRepeating(true);
    tick(t0);
    std::vector<float> values;
    int ends = 0;
    animation->start(
        0, 10, milliseconds(100), [&values](float value) { values.push_back(value); },
        [&ends](float) { ++ends; });
    for (int64_t ms : {50, 120, 170, 221})
    {
        tick(t0 + ms);
    }
    EXPECT_EQ((std::vector<float>{5, 10, 5, 10}), values);
    EXPECT_EQ(2, ends);
    EXPECT_TRUE(animation->isActive());
}

TEST_F(AnimationFixture, StopCallsNothingAndStartBeginsAgain)
{
    auto animation = Animation::Animation::create(context);
    tick(t0);
    std::vector<float> values;
    int ends = 0;
    const auto callback = [&values](float value) { values.push_back(value); };
    animation->start(0, 10, milliseconds(100), callback, [&ends](float) { ++ends; });
    tick(t0 + 50);
    animation->stop();
    tick(t0 + 200);
    EXPECT_EQ(std::vector<float>{5}, values);
    EXPECT_EQ(0, ends);
    // The latest tick was at 200, so the one at 250 finds half of the duration gone and reports 5
    // again. The end callback may be left out.
    animation->start(0, 10, milliseconds(100), callback);
    tick(t0 + 250);
    EXPECT_EQ((std::vector<float>{5, 5}), values);
}

// Changes the set of animations from inside a callback. The second one is released before its turn
// and is not called even in that pass; the created one gets its first call in the next pass, after
// "first".
TEST_F(AnimationFixture, ReleasedAnimationsStopAndCreatedOnesJoin)
{
    auto first = Animation::Animation::create(context);
    auto second = Animation::Animation::create(context);
    std::shared_ptr<Animation::Animation> created;
    std::vector<std::string> calls;
    tick(t0);
    first->start(0, 1, std::chrono::seconds(10),
                 [&](float)
                 {
                     calls.push_back("first");
                     second.reset();
                     if (!created)
                     {
                         created = Animation::Animation::create(context);
                         created->start(0, 1, std::chrono::seconds(10),
                                        [&](float) { calls.push_back("created"); });
                     }
                 });
    second->start(0, 1, std::chrono::seconds(10), [&](float) { calls.push_back("second"); });
    tick(t0 + 1);
    tick(t0 + 2);
    EXPECT_EQ((std::vector<std::string>{"first", "first", "created"}), calls);
}

// start() accepts the empty function; the exception comes from calling it at the next tick.
TEST_F(AnimationFixture, EmptyValueCallbackThrows)
{
    auto animation = Animation::Animation::create(context);
    tick(t0);
    animation->start(0, 1, milliseconds(100), nullptr);
    EXPECT_THROW(tick(t0 + 10), std::bad_function_call);
}

TEST_F(AnimationFixture, RegistersWithTheContext)
{
    EXPECT_EQ(system, context->getSystemT<System>());
    EXPECT_EQ("zyl::Core::Animation::System", system->getSystemName());
}
