#include <zylAV/OpenGL/MeshCache.h>

#include <gtest/gtest.h>

#include <map>

using namespace zyl;
using Slots = AV::OpenGL::MeshCacheSlots;
using Range = Core::Range::Range<size_t>;

namespace
{
const Range untouched(1234, 5678);

//! The range of an item that must be held.
Range held(Slots& slots, uint64_t uid)
{
    Range out = untouched;
    EXPECT_TRUE(slots.get(uid, out)) << uid;
    return out;
}

//! Whether the item is gone, checking that the output stays as it was.
bool gone(Slots& slots, uint64_t uid)
{
    Range out = untouched;
    const bool found = slots.get(uid, out);
    EXPECT_EQ(untouched.min, out.min);
    EXPECT_EQ(untouched.max, out.max);
    return !found;
}

uint64_t add(Slots& slots, size_t count, Range& range)
{
    range = untouched;
    return slots.add(count, range);
}

using Free = std::map<size_t, size_t>;
} // namespace

TEST(MeshCacheSlotsTest, FillsThenEvictsTheWholeCache)
{
    Slots slots(100);
    EXPECT_EQ(0.F, slots.getPercentageUsed());
    EXPECT_EQ(Free({{0, 99}}), slots.getFree());

    Range range;
    const uint64_t a = add(slots, 100, range);
    ASSERT_NE(0U, a);
    EXPECT_EQ(Range(0, 99), range);
    EXPECT_EQ(100.F, slots.getPercentageUsed());
    EXPECT_TRUE(slots.getFree().empty());

    const uint64_t b = add(slots, 1, range);
    ASSERT_NE(0U, b);
    EXPECT_NE(a, b);
    EXPECT_EQ(Range(0, 0), range);
    EXPECT_TRUE(gone(slots, a));
    EXPECT_EQ(Free({{1, 99}}), slots.getFree());
    EXPECT_EQ(1.F, slots.getPercentageUsed());
}

TEST(MeshCacheSlotsTest, EvictsOldestFirstUntilTheRequestFits)
{
    Slots slots(100);
    Range range;
    const uint64_t a = add(slots, 30, range);
    EXPECT_EQ(Range(0, 29), range);
    const uint64_t b = add(slots, 30, range);
    EXPECT_EQ(Range(30, 59), range);
    const uint64_t c = add(slots, 40, range);
    EXPECT_EQ(Range(60, 99), range);

    // The freed (0, 29) and (30, 59) join into one range, which takes it.
    const uint64_t d = add(slots, 50, range);
    ASSERT_NE(0U, d);
    EXPECT_EQ(Range(0, 49), range);
    EXPECT_TRUE(gone(slots, a));
    EXPECT_TRUE(gone(slots, b));
    EXPECT_EQ(Range(60, 99), held(slots, c));
    EXPECT_EQ(Free({{50, 59}}), slots.getFree());
    EXPECT_EQ(90.F, slots.getPercentageUsed());
}

TEST(MeshCacheSlotsTest, UsingAnItemMakesItTheNewest)
{
    Slots slots(100);
    Range range;
    const uint64_t a = add(slots, 30, range);
    const uint64_t b = add(slots, 30, range);
    const uint64_t c = add(slots, 40, range);
    EXPECT_EQ(Range(0, 29), held(slots, a));

    // b goes first, then c; a, used last, stays.
    const uint64_t d = add(slots, 50, range);
    EXPECT_EQ(Range(30, 79), range);
    EXPECT_TRUE(gone(slots, b));
    EXPECT_TRUE(gone(slots, c));
    EXPECT_EQ(Range(0, 29), held(slots, a));
    EXPECT_EQ(Range(30, 79), held(slots, d));
    EXPECT_EQ(Free({{80, 99}}), slots.getFree());
}

TEST(MeshCacheSlotsTest, FreedRangesJoinTheirNeighbours)
{
    // Evicted in the order b, a: a joins the free range after it.
    {
        Slots slots(30);
        Range range;
        const uint64_t a = add(slots, 10, range);
        const uint64_t b = add(slots, 10, range);
        const uint64_t c = add(slots, 10, range);
        held(slots, a);
        held(slots, c);
        add(slots, 20, range);
        EXPECT_EQ(Range(0, 19), range);
        EXPECT_TRUE(gone(slots, a));
        EXPECT_TRUE(gone(slots, b));
        EXPECT_EQ(Range(20, 29), held(slots, c));
    }
    // Evicted in the order a, c, b: b joins the ranges on both sides.
    {
        Slots slots(30);
        Range range;
        add(slots, 10, range);
        const uint64_t b = add(slots, 10, range);
        add(slots, 10, range);
        held(slots, b);
        add(slots, 25, range);
        EXPECT_EQ(Range(0, 24), range);
        EXPECT_EQ(Free({{25, 29}}), slots.getFree());
    }
}

TEST(MeshCacheSlotsTest, RefusesWhatCannotFit)
{
    Slots slots(10);
    Range range;
    const uint64_t a = add(slots, 4, range);
    EXPECT_TRUE(gone(slots, a + 1000));
    EXPECT_TRUE(gone(slots, 0));

    // Too large for the whole cache: everything is evicted, nothing placed.
    EXPECT_EQ(0U, add(slots, 11, range));
    EXPECT_EQ(untouched.min, range.min);
    EXPECT_EQ(untouched.max, range.max);
    EXPECT_TRUE(gone(slots, a));
    EXPECT_EQ(Free({{0, 9}}), slots.getFree());
    EXPECT_EQ(0.F, slots.getPercentageUsed());

    // No vertices, and a cache without slots, are refused without harm.
    EXPECT_EQ(0U, add(slots, 0, range));
    EXPECT_EQ(Free({{0, 9}}), slots.getFree());
    Slots empty(0);
    EXPECT_TRUE(empty.getFree().empty());
    EXPECT_EQ(0U, add(empty, 1, range));
    EXPECT_EQ(0.F, empty.getPercentageUsed());
}

TEST(MeshCacheSlotsTest, ProtectedItemsStayAndRemovedOnesGoAtOnce)
{
    Slots slots(100);
    Range a, b, c;
    const uint64_t old = add(slots, 40, a);
    slots.protectFromNow();
    const uint64_t first = add(slots, 30, b);
    // Only the item from before may make room; the frame's own stay, so a request that would need
    // them fails.
    EXPECT_EQ(0u, add(slots, 50, c));
    EXPECT_EQ(untouched.min, c.min);
    EXPECT_TRUE(gone(slots, old));
    EXPECT_NE(0u, add(slots, 40, c));
    EXPECT_NE(0u, add(slots, 30, c));
    EXPECT_EQ(0u, add(slots, 10, c));
    EXPECT_EQ(b.min, held(slots, first).min);
    slots.unprotect();
    EXPECT_NE(0u, add(slots, 10, c));

    const uint64_t last = add(slots, 10, c);
    slots.remove(last);
    EXPECT_TRUE(gone(slots, last));
    slots.remove(last);
    Slots empty(10);
    const uint64_t one = add(empty, 10, a);
    empty.remove(one);
    EXPECT_EQ(Free({{0, 9}}), empty.getFree());
    EXPECT_EQ(0.F, empty.getPercentageUsed());
}
