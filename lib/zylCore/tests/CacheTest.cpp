/*
 * Checks which values a cache keeps when it is limited by count or by total cost. The tests fill a
 * small cache, overflow it and look up which keys are left. A lookup that succeeds counts as a
 * use, so the checks themselves change the order of eviction, and moving one can change later
 * results.
 */
#include <zylCore/Cache.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zyl::Core::Memory::Cache;

namespace
{
// Goes through get(), so a key that is found also becomes the most recently used.
bool has(Cache<std::string, int>& cache, const std::string& key)
{
    int value = 0;
    return cache.get(key, value);
}
} // namespace

TEST(Cache, EvictsLeastRecentlyUsed)
{
    Cache<std::string, int> cache;
    EXPECT_EQ(10000u, cache.getMax());
    cache.setMax(2);
    cache.add("a", 1);
    cache.add("b", 2);
    cache.add("c", 3);
    EXPECT_EQ(2u, cache.getSize());
    EXPECT_FALSE(has(cache, "a"));
    EXPECT_TRUE(has(cache, "b"));
    EXPECT_TRUE(has(cache, "c"));

    // A successful get counts as a use.
    Cache<std::string, int> used;
    used.setMax(2);
    used.add("a", 1);
    used.add("b", 2);
    int value = 0;
    EXPECT_TRUE(used.get("a", value));
    EXPECT_EQ(1, value);
    used.add("c", 3);
    EXPECT_TRUE(has(used, "a"));
    EXPECT_FALSE(has(used, "b"));
    EXPECT_TRUE(has(used, "c"));
}

// The output keeps its 42, and the order is untouched: "a" is still the oldest and is the one to
// go.
TEST(Cache, FailedGetChangesNothing)
{
    Cache<std::string, int> cache;
    cache.setMax(2);
    cache.add("a", 1);
    cache.add("b", 2);
    int value = 42;
    EXPECT_FALSE(cache.get("missing", value));
    EXPECT_EQ(42, value);
    cache.add("c", 3);
    EXPECT_FALSE(has(cache, "a"));
    EXPECT_EQ(2u, cache.getSize());
}

// The second add of "a" makes "b" the oldest, so "c" pushes out "b".
TEST(Cache, AddingAnExistingKeyReplacesAndRefreshes)
{
    Cache<std::string, int> cache;
    cache.setMax(2);
    cache.add("a", 1);
    cache.add("b", 2);
    cache.add("a", 10);
    EXPECT_EQ(2u, cache.getSize());
    cache.add("c", 3);
    int value = 0;
    EXPECT_TRUE(cache.get("a", value));
    EXPECT_EQ(10, value);
    EXPECT_FALSE(has(cache, "b"));
}

TEST(Cache, MaximumChanges)
{
    Cache<int, int> cache;
    for (int i = 0; i < 5; ++i)
        cache.add(i, i);
    // 5 of the default 10000 places are 0.05 percent.
    EXPECT_FLOAT_EQ(0.05F, cache.getPercentageUsed());
    // A smaller maximum evicts at once, oldest first: 0, 1 and 2 go, 3 and 4 stay.
    cache.setMax(2);
    EXPECT_EQ(2u, cache.getSize());
    int value = 0;
    EXPECT_TRUE(cache.get(3, value));
    EXPECT_TRUE(cache.get(4, value));
    EXPECT_FLOAT_EQ(100.F, cache.getPercentageUsed());

    cache.clear();
    EXPECT_EQ(0u, cache.getSize());
    EXPECT_EQ(2u, cache.getMax());
    for (int i = 0; i < 3; ++i)
        cache.add(i, i);
    EXPECT_EQ(2u, cache.getSize());

    // A maximum of 0 empties the cache and makes a later add keep nothing.
    cache.setMax(0);
    EXPECT_EQ(0u, cache.getSize());
    cache.add(7, 7);
    EXPECT_EQ(0u, cache.getSize());
}

TEST(Cache, CostsStayWithinTheirMaximum)
{
    Cache<std::string, int> cache;
    cache.setMaxCost(100);
    cache.add("a", 1, 40);
    cache.add("b", 2, 40);
    EXPECT_EQ(80u, cache.getCost());
    // This lookup refreshes "a", so "b" is the next to go: 80 + 50 = 130 is over 100, and without
    // "b" it is 90.
    EXPECT_TRUE(has(cache, "a"));
    // Past the maximum the least recently used go first, as many as it takes.
    cache.add("c", 3, 50);
    EXPECT_FALSE(has(cache, "b"));
    EXPECT_TRUE(has(cache, "a"));
    EXPECT_EQ(90u, cache.getCost());
    // 90 + 95 = 185; dropping "c" leaves 135, still too much, so "a" goes as well.
    cache.add("d", 4, 95);
    EXPECT_EQ((std::vector<bool>{false, false, true}),
              (std::vector<bool>{has(cache, "a"), has(cache, "c"), has(cache, "d")}));
    EXPECT_EQ(95u, cache.getCost());

    // A value too dear on its own is not kept and drops only the value it replaces.
    cache.add("e", 5, 10);
    // 101 exceeds the maximum of 100 by itself, so evicting "e" could not make room.
    cache.add("d", 6, 101);
    EXPECT_FALSE(has(cache, "d"));
    EXPECT_TRUE(has(cache, "e"));
    EXPECT_EQ(10u, cache.getCost());

    // Replacing a value replaces its cost; a smaller maximum evicts at once; clear frees all.
    cache.add("e", 7, 30);
    // "e" now costs 30 instead of 10, hence 60 in total.
    cache.add("f", 8, 30);
    EXPECT_EQ(60u, cache.getCost());
    // "e" is the older of the two; without it the cost is 30, within 40.
    cache.setMaxCost(40);
    EXPECT_EQ(1u, cache.getSize());
    EXPECT_TRUE(has(cache, "f"));
    EXPECT_EQ(30u, cache.getCost());
    cache.clear();
    EXPECT_EQ(0u, cache.getCost());
    EXPECT_EQ(40u, cache.getMaxCost());
}
