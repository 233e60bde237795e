/*
 * Checks how frame sequences are written and read as text, and how their ranges are merged, sorted
 * and built from single frames. The two helpers push a Sequence through a string stream, so the
 * text tests exercise the stream operators themselves. Each table row pairs an input with its
 * exact result, and the rows mark the limits: reversed ranges, empty input, and both ends of the
 * 64-bit frame type, where adding one would wrap.
 */
#include <zylCore/Frame.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace zyl;
using namespace zyl::Core;
using Frame::Sequence;
typedef Range::Range<Frame::Number> FrameRange;

namespace
{
std::string text(const Sequence& value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}

// The sequence passed in is the starting value, which lets a test see what reading adds to ranges
// and a pad already there.
Sequence read(const std::string& text, Sequence value = Sequence())
{
    std::stringstream ss(text);
    ss >> value;
    return value;
}
} // namespace

TEST(Frame, Constants)
{
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), Frame::invalid);
    EXPECT_EQ(FrameRange(Frame::invalid, Frame::invalid), Frame::invalidRange);
}

TEST(Frame, Write)
{
    struct Case
    {
        Sequence sequence;
        const char* text;
    };
    // The pad is a minimum count of digits: 123456 with pad 2 is not cut, and the minus sign is
    // not counted, so -5 with pad 4 becomes -0005. A range whose ends are equal is written as one
    // number, and a reversed range keeps its order.
    const Case cases[] = {
        {{}, ""},
        {{{FrameRange(1, 10), FrameRange(20, 20)}, 0}, "1-10,20"},
        {{{FrameRange(1, 10), FrameRange(20, 20)}, 4}, "0001-0010,0020"},
        {{{FrameRange(-5, 3)}, 4}, "-0005-0003"},
        {{{FrameRange(123456, 123456)}, 2}, "123456"},
        {{{FrameRange(9, 1)}, 0}, "9-1"},
        {{{FrameRange(Frame::invalid, Frame::invalid)}, 0}, "-9223372036854775808"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.text, text(c.sequence));
    }
    EXPECT_EQ("-0042", Frame::toString(-42, 4));
    EXPECT_EQ("7", Frame::toString(7));
}

TEST(Frame, Read)
{
    struct Case
    {
        const char* text;
        Sequence expected;
    };
    // A dash only separates, so "-5" reads as 5 and "1--5" as 1-5. A third number in a part is
    // dropped, and empty parts between commas add no range. The pad is the width of the widest
    // number with a leading zero: "010,5" gives 3 and "5-0099" gives 4, while a lone "0" gives 0.
    const Case cases[] = {
        {"1-10,20", {{FrameRange(1, 10), FrameRange(20, 20)}, 0}},
        {"0001-0010", {{FrameRange(1, 10)}, 4}},
        {"010,5", {{FrameRange(10, 10), FrameRange(5, 5)}, 3}},
        {"9-1", {{FrameRange(9, 1)}, 0}},
        {"1--5", {{FrameRange(1, 5)}, 0}},
        {"-5", {{FrameRange(5, 5)}, 0}},
        {"1-2-3", {{FrameRange(1, 2)}, 0}},
        {",,3,,", {{FrameRange(3, 3)}, 0}},
        {"--", {{FrameRange(0, 0)}, 0}},
        {"0", {{FrameRange(0, 0)}, 0}},
        {"5-0099", {{FrameRange(5, 99)}, 4}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.expected, read(c.text)) << c.text;
    }

    // Reading appends to what the sequence holds and keeps the wider pad.
    EXPECT_EQ((Sequence{{FrameRange(1, 2), FrameRange(7, 9)}, 3}), read("7-9", {{FrameRange(1, 2)}, 3}));
}

TEST(Frame, ReadErrors)
{
    // One sequence serves all three reads. The blank input must add nothing to it, because the
    // next check expects exactly the two ranges parsed before the bad "x".
    Sequence value;
    std::stringstream empty(" ");
    EXPECT_THROW(empty >> value, std::ios_base::failure);
    EXPECT_TRUE(empty.exceptions() & std::ios_base::badbit);

    std::stringstream letters("1-3,0005,x");
    EXPECT_THROW(letters >> value, std::invalid_argument);
    EXPECT_EQ((Sequence{{FrameRange(1, 3), FrameRange(5, 5)}, 4}), value);

    // 4294967296 is 2 to the power 32. It would fit the 64-bit frame type, yet reading refuses it.
    std::stringstream big("4294967296");
    EXPECT_THROW(big >> value, std::out_of_range);
}

TEST(Frame, RoundTrip)
{
    const Sequence sorted{{FrameRange(0, 4), FrameRange(10, 20), FrameRange(2147483647, 2147483647)}, 0};
    EXPECT_EQ(sorted, read(text(sorted)));
    // Written as "0001-0100,0200", where the leading zeros let the reader recover pad 4.
    const Sequence padded{{FrameRange(1, 100), FrameRange(200, 200)}, 4};
    EXPECT_EQ(padded, read(text(padded)));
    // No number needed zeros, so the width is not in the text.
    EXPECT_EQ((Sequence{{FrameRange(10, 20)}, 0}), read(text({{FrameRange(10, 20)}, 2})));
}

TEST(Frame, Merge)
{
    struct Case
    {
        FrameRange range;
        bool merged;
        std::vector<FrameRange> expected;
    };
    // A range merges when it overlaps or directly touches another: 11-15 touches 1-10, but 12-15
    // leaves frame 11 free and changes nothing. Only the first match grows, so 5-25 gives 1-25 and
    // leaves 20-30 as it was, although the two now overlap.
    const Case cases[] = {
        {FrameRange(11, 15), true, {FrameRange(1, 15), FrameRange(20, 30)}},
        {FrameRange(12, 15), false, {FrameRange(1, 10), FrameRange(20, 30)}},
        {FrameRange(15, 19), true, {FrameRange(1, 10), FrameRange(15, 30)}},
        {FrameRange(5, 25), true, {FrameRange(1, 25), FrameRange(20, 30)}},
        {FrameRange(0, 0), true, {FrameRange(0, 10), FrameRange(20, 30)}},
    };
    for (const auto& c : cases)
    {
        Sequence sequence{{FrameRange(1, 10), FrameRange(20, 30)}, 0};
        EXPECT_EQ(c.merged, sequence.merge(c.range));
        EXPECT_EQ(c.expected, sequence.ranges);
    }

    // The ends of the frame type must not wrap around.
    Sequence edges{{FrameRange(Frame::invalid, Frame::invalid)}, 0};
    // If the maximum plus one wrapped, it would equal Frame::invalid, and the two ranges would
    // look adjacent.
    EXPECT_FALSE(
        edges.merge(FrameRange(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max())));
}

TEST(Frame, Sort)
{
    struct Case
    {
        std::vector<FrameRange> ranges;
        std::vector<FrameRange> expected;
    };
    // Sorting first matters to joining: 7, 1-3, 4 must become 1-3, 4, 7 before 1-3 and 4 are seen
    // to touch. Reversed ranges are turned round, enclosed ones vanish, and the pad stays.
    const Case cases[] = {
        {{FrameRange(5, 1)}, {FrameRange(1, 5)}},
        {{FrameRange(1, 2), FrameRange(3, 4)}, {FrameRange(1, 4)}},
        {{FrameRange(1, 5), FrameRange(3, 4)}, {FrameRange(1, 5)}},
        {{FrameRange(7, 7), FrameRange(1, 3), FrameRange(4, 4)}, {FrameRange(1, 4), FrameRange(7, 7)}},
        {{FrameRange(10, 12), FrameRange(1, 2)}, {FrameRange(1, 2), FrameRange(10, 12)}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        Sequence sequence{c.ranges, 3};
        sequence.sort();
        EXPECT_EQ(c.expected, sequence.ranges);
        EXPECT_EQ(3u, sequence.pad);
    }
    // Two equal ranges at the maximum must join without computing the frame after it.
    const std::vector<FrameRange> maxima = {FrameRange(std::numeric_limits<int64_t>::max()),
                                            FrameRange(std::numeric_limits<int64_t>::max())};
    Sequence edges{maxima, 0};
    edges.sort();
    EXPECT_EQ(std::vector<FrameRange>{maxima[0]}, edges.ranges);
}

TEST(Frame, FromFrames)
{
    struct Case
    {
        std::vector<Frame::Number> frames;
        std::vector<FrameRange> expected;
    };
    // Frames are taken in the given order, and a range grows only while the next frame is one
    // higher. So 3, 1, 2 gives 3 and 1-2, and a repeated frame starts a new range.
    const Case cases[] = {
        {{}, {}},
        {{1, 2, 3, 5}, {FrameRange(1, 3), FrameRange(5, 5)}},
        {{3, 1, 2}, {FrameRange(3, 3), FrameRange(1, 2)}},
        {{1, 1}, {FrameRange(1, 1), FrameRange(1, 1)}},
        {{std::numeric_limits<int64_t>::max(), Frame::invalid},
         {FrameRange(std::numeric_limits<int64_t>::max()), FrameRange(Frame::invalid)}},
    };
    for (const auto& c : cases)
    {
        const Sequence sequence = Frame::fromFrames(c.frames);
        EXPECT_EQ(c.expected, sequence.ranges);
        EXPECT_EQ(0u, sequence.pad);
    }
}
