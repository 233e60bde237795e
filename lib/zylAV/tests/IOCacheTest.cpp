/*
 * Checks where a cache of frames places its window of positions around the current frame, and
 * which images it still holds as that window moves. The parameterised cases set up an empty cache
 * and compare its window as text, so the order of the ranges counts as well as their bounds. The
 * tests after them add images, then change the frame, the direction or the in/out points and look
 * at what is left. Images go in after the window is set, because a position outside it is not
 * kept.
 */
#include <zylAV/IO/Cache.h>

#include <zylAV/Image/Image.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

using namespace zyl;
using namespace zyl::AV;

namespace
{
// Writes the ranges as they are stored, neither sorted nor joined, so a wrapped window shows where
// its walk began. No ranges give an empty string.
std::string text(const Core::Frame::Sequence& sequence)
{
    std::stringstream ss;
    for (size_t i = 0; i < sequence.ranges.size(); ++i)
    {
        ss << (i ? " " : "") << "[" << sequence.ranges[i].min << "," << sequence.ranges[i].max << "]";
    }
    return ss.str();
}

std::shared_ptr<Image::Image> image()
{
    // One 8-bit pixel is enough: the tests ask whether an image is held, not what it shows.
    return Image::Image::create(Image::Info(1, 1, Image::Type::L_U8));
}

IO::InOutPoints inOut(int64_t in, int64_t out)
{
    IO::InOutPoints value;
    value.enabled = true;
    value.in = in;
    value.out = out;
    return value;
}

//! A cache of 100 positions holding an image at each of the given positions.
IO::Cache cacheOf(int64_t current, size_t max, const std::vector<int64_t>& frames)
{
    IO::Cache out;
    // The limit and the current frame must be set before the images are added, since a cache still
    // at its first window, [0,0], would drop any position but 0.
    out.setSequenceSize(100);
    out.setMax(max);
    out.setCurrentFrame(current);
    for (auto i : frames)
    {
        out.add(i, image());
    }
    return out;
}

struct Window
{
    const char* name;
    IO::Direction direction;
    int64_t current;
    // The window spans one position more than this if the range has room: 20 around frame 50 gives
    // 40 to 60, and 0 leaves a single position.
    size_t max;
    IO::InOutPoints inOutPoints;
    // The ranges in the order they are walked, each written from low to high. In reverse from
    // frame 95 the walk starts at 105, which wraps to 5, so [0,5] comes before [85,99].
    std::string window;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// the raw bytes of the struct.
inline void PrintTo(const Window& value, std::ostream* out)
{
    *out << value.name;
}

class IOCacheWindow : public ::testing::TestWithParam<Window>
{
};
} // namespace

TEST_P(IOCacheWindow, WrapsAtTheEnds)
{
    const auto& c = GetParam();
    IO::Cache cache;
    cache.setSequenceSize(100);
    cache.setInOutPoints(c.inOutPoints);
    cache.setDirection(c.direction);
    cache.setMax(c.max);
    cache.setCurrentFrame(c.current);
    EXPECT_EQ(c.window, text(cache.getSequence()));
    EXPECT_EQ(0u, cache.getSequence().pad);
}

// In the InOut case, ten behind frame 25 is 15, which lies before the in point and wraps by the
// range's 21 positions to 36. The walk takes 36 to 40, then 20 to 35, and ends with the range used
// up, short of the limit of 30.
INSTANTIATE_TEST_SUITE_P(
    IOCache, IOCacheWindow,
    ::testing::Values(
        Window{"ForwardMiddle", IO::Direction::Forward, 50, 20, {}, "[40,60]"},
        Window{"ForwardStart", IO::Direction::Forward, 0, 20, {}, "[90,99] [0,10]"},
        Window{"ReverseMiddle", IO::Direction::Reverse, 50, 20, {}, "[40,60]"},
        Window{"ReverseEnd", IO::Direction::Reverse, 95, 20, {}, "[0,5] [85,99]"},
        Window{"ForwardLongerThanSequence", IO::Direction::Forward, 50, 150, {}, "[40,99] [0,39]"},
        // Starting on the first position, the walk stops where it wraps onto its start.
        Window{"ForwardFromFirst", IO::Direction::Forward, 10, 150, {}, "[0,99]"},
        Window{"ReverseFromLast", IO::Direction::Reverse, 89, 150, {}, "[0,99]"},
        // No limit: the walk ends with the range, whatever the budget.
        Window{"ForwardNoLimit", IO::Direction::Forward, 10, SIZE_MAX, {}, "[0,99]"},
        Window{"ReverseNoLimit", IO::Direction::Reverse, 50, SIZE_MAX, {}, "[0,60] [61,99]"},
        Window{"OutsideTheRange", IO::Direction::Forward, 500, SIZE_MAX, {}, "[490,490] [0,99]"},
        Window{"NoMax", IO::Direction::Forward, 50, 0, {}, "[40,40]"},
        Window{"InOut", IO::Direction::Forward, 25, 30, inOut(20, 40), "[36,40] [20,35]"},
        // In/out points past the ends of the sequence stop at its ends: the walk costs no more
        // than the sequence, and the points' distance cannot overflow.
        Window{"OutPastTheEnd", IO::Direction::Forward, 50, SIZE_MAX, inOut(20, 100000000),
               "[40,99] [20,39]"},
        Window{"InBeforeTheStart", IO::Direction::Reverse, 50, SIZE_MAX, inOut(-100000000, 60), "[0,60]"},
        Window{"InOutBeyondBothEnds", IO::Direction::Forward, 5, 20, inOut(-100000000, 100000000),
               "[95,99] [0,15]"},
        Window{"WidestInOut", IO::Direction::Forward, 50, SIZE_MAX, inOut(INT64_MIN + 1, INT64_MAX),
               "[40,99] [0,39]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IOCache, FreshCacheKeepsOnlyPositionZero)
{
    IO::Cache cache;
    cache.add(0, image());
    cache.add(1, image());
    EXPECT_EQ("[0,0]", text(cache.getSequence()));
    EXPECT_TRUE(cache.contains(0));
    EXPECT_FALSE(cache.contains(1));
}

TEST(IOCache, MovingTheWindowDropsWhatFallsOut)
{
    std::vector<int64_t> frames;
    for (int64_t i = 40; i <= 60; ++i)
    {
        frames.push_back(i);
    }
    auto cache = cacheOf(50, 20, frames);
    EXPECT_EQ(21u, cache.getItems().size());

    // The same position changes nothing.
    cache.setCurrentFrame(50);
    EXPECT_EQ(21u, cache.getItems().size());

    // Ten behind and ten ahead swap sides.
    cache.setDirection(IO::Direction::Reverse);
    EXPECT_EQ(21u, cache.getItems().size());
    cache.setDirection(IO::Direction::Forward);

    // The window becomes 41 to 61: 40 falls out and 61 comes in without an image, which leaves 20
    // of the 21.
    cache.setCurrentFrame(51);
    EXPECT_FALSE(cache.contains(40));
    EXPECT_TRUE(cache.contains(41));
    EXPECT_EQ(20u, cache.getItems().size());

    // These points leave 11 positions, fewer than the limit allows, so the whole range is in the
    // window and the points alone decide what stays.
    cache.setInOutPoints(inOut(45, 55));
    EXPECT_EQ("[45,55]", text(cache.getFrames()));

    std::shared_ptr<Image::Image> out;
    EXPECT_TRUE(cache.get(45, out));
    EXPECT_TRUE(out);
    EXPECT_FALSE(cache.get(44, out));

    // Clearing drops the images but must leave the window as it was, so the cache can be filled
    // again without being set up anew.
    const auto window = cache.getSequence();
    cache.clear();
    EXPECT_TRUE(cache.getItems().empty());
    EXPECT_EQ(window, cache.getSequence());
}

TEST(IOCache, FramesJoinConsecutivePositions)
{
    // Around frame 5 the window is 95 to 99 and 0 to 15, which takes in all four positions. They
    // are added out of order to show that the ranges come out sorted.
    auto cache = cacheOf(5, 20, {9, 3, 5, 4});
    EXPECT_EQ("[3,5] [9,9]", text(cache.getFrames()));
    EXPECT_EQ("", text(IO::Cache().getFrames()));
}
