/*
 * Pins down how a set of tags behaves: a lookup of a missing name gives an empty string and adds
 * nothing, a second value replaces the first, and names are case-sensitive. Equality goes by names
 * and values, not by the order of setting.
 */
#include <zylAV/Image/Tags.h>

#include <gtest/gtest.h>

using namespace zyl;

TEST(Tags, LookUpAndOverwrite)
{
    AV::Tags tags;
    EXPECT_TRUE(tags.isEmpty());
    EXPECT_EQ("", tags.getTag("Creator"));
    EXPECT_TRUE(tags.isEmpty());

    tags.setTag("Time", "1");
    tags.setTag("Time", "2");
    EXPECT_EQ(1U, tags.getCount());
    EXPECT_EQ("2", tags.getTag("Time"));

    tags.setTag("creator", "lower");
    EXPECT_FALSE(tags.hasTag("Creator"));
    EXPECT_EQ("", tags.getTag("Creator"));

    tags.setTag("Empty", "");
    EXPECT_TRUE(tags.hasTag("Empty"));

    // Replaces the whole set instead of adding to it.
    tags.setTags({{"A", "1"}});
    EXPECT_EQ(1U, tags.getCount());
    EXPECT_FALSE(tags.hasTag("Time"));
}

TEST(Tags, Equality)
{
    AV::Tags a;
    a.setTag("A", "1");
    a.setTag("B", "2");
    AV::Tags b;
    b.setTag("B", "2");
    b.setTag("A", "1");
    EXPECT_TRUE(a == b);
    b.setTag("C", "");
    EXPECT_FALSE(a == b);
    AV::Tags c;
    c.setTag("A", "1");
    c.setTag("B", "3");
    EXPECT_FALSE(a == c);
}
