/*
 * Checks the random functions against a standard mt19937 given the same seed, so that a change in
 * the number of values drawn or in their scaling shows as a mismatch. The generator keeps its
 * state between calls, so each test seeds it before its first draw.
 */
#include <zylCore/Random.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace zyl;

TEST(Random, OneDrawPerCallScaledToTheUnitRange)
{
    // Each call takes one value of the standard generator for the seed, times 2^-32 in single precision.
    Core::Math::setRandomSeed(42);
    std::mt19937 reference(42);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(static_cast<float>(reference()) * 2.3283064e-10F, Core::Math::getRandom());
    }
    const float u = static_cast<float>(reference()) * 2.3283064e-10F;
    EXPECT_EQ(u * 3.F, Core::Math::getRandom(3.F));
    const float v = static_cast<float>(reference()) * 2.3283064e-10F;
    // The range form is low + v * (high - low), so v = 0.5 gives -1 + 0.5 * 3 = 0.5. The
    // comparison is exact, so the order of the float operations counts.
    EXPECT_EQ(-1.F + v * (2.F - -1.F), Core::Math::getRandom(-1.F, 2.F));
}

TEST(Random, SameSeedSameSequence)
{
    std::vector<float> a, b;
    Core::Math::setRandomSeed(42);
    for (int i = 0; i < 10; ++i)
        a.push_back(Core::Math::getRandom());
    Core::Math::setRandomSeed(42);
    for (int i = 0; i < 10; ++i)
        b.push_back(Core::Math::getRandom());
    EXPECT_EQ(a, b);
}

TEST(Random, WholeNumbersStayWithinTheirBounds)
{
    Core::Math::setRandomSeed(1);
    std::set<int> seen;
    for (int i = 0; i < 10000; ++i)
    {
        const int value = Core::Math::getRandom(9);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 9);
        seen.insert(value);
        EXPECT_EQ(0, Core::Math::getRandom(0));
        EXPECT_EQ(5, Core::Math::getRandom(5, 5));
        const int ranged = Core::Math::getRandom(-3, 3);
        ASSERT_GE(ranged, -3);
        ASSERT_LE(ranged, 3);
        // Adding 100 turns -3 to 3 into 97 to 103, apart from the 0 to 9 already in the set. Both
        // upper bounds can be drawn, which makes 10 + 7 = 17 values.
        seen.insert(100 + ranged);
    }
    EXPECT_EQ(17u, seen.size());
}

TEST(Random, SeedFromTheClockIsOneOf61)
{
    std::set<float> firsts;
    for (unsigned int seed = 0; seed <= 60; ++seed)
    {
        std::mt19937 reference(seed);
        firsts.insert(static_cast<float>(reference()) * 2.3283064e-10F);
    }
    Core::Math::setRandomSeed();
    EXPECT_EQ(1u, firsts.count(Core::Math::getRandom()));
}
