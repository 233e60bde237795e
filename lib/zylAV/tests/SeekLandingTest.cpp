#include <zylAV/IO/FFmpeg/SeekLanding.h>

#include <gtest/gtest.h>

#include <string>

using namespace zyl;
using namespace zyl::AV::IO::FFmpeg;

namespace
{
const int64_t none = Core::Frame::invalid;

struct Row
{
    const char* name;
    PictureTimes times;
    int64_t position;
};

class PicturePosition : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P(PicturePosition, ComesFromTheBestTimeAtHand)
{
    EXPECT_EQ(GetParam().position, getPicturePosition(GetParam().times));
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, PicturePosition,
    ::testing::Values(Row{"OwnTime", {12, 3, 40, 0, false}, 12},
                      Row{"OwnTimeWhileDraining", {12, 3, 40, 0, true}, 12},
                      Row{"OwnTimeBeforeZero", {-7, none, none, none, false}, -7},
                      Row{"FollowsThePictureBefore", {none, 3, 40, 0, false}, 4},
                      Row{"FollowsThePictureBeforeWhileDraining", {none, 3, 40, 0, true}, 4},
                      Row{"TheLastOfAllHasNoneAfterIt",
                          {none, std::numeric_limits<int64_t>::max(), none, none, false},
                          std::numeric_limits<int64_t>::max()},
                      // The first since a seek lies where the reading landed; drained at the end, it follows
                      // every packet read.
                      Row{"FirstSinceTheSeekAtTheLanding", {none, none, 40, 36, false}, 36},
                      Row{"DrainedFirstFollowsTheLastPacket", {none, none, 40, 36, true}, 41},
                      Row{"DrainedWithoutPacketsAtTheLanding", {none, none, none, 36, true}, 36},
                      Row{"NothingToGoBy", {none, none, none, none, false}, 0}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(SeekLanding, FirstPictureDecidesTheLanding)
{
    // Kept: the first picture lies at or before the target, and later ones are not judged.
    SeekLanding kept(10, SeekLanding::noTime);
    EXPECT_TRUE(kept.isPending());
    EXPECT_TRUE(kept.keeps(8));
    EXPECT_FALSE(kept.isPending());
    EXPECT_TRUE(kept.keeps(30));

    // Refused: a first picture past the target, and everything after it.
    SeekLanding late(10, SeekLanding::noTime);
    EXPECT_FALSE(late.keeps(11));
    EXPECT_TRUE(late.isRefused());
    EXPECT_FALSE(late.keeps(5));

    // Refused: sound that could not all be held, even with the picture in time.
    SeekLanding cut(10, SeekLanding::noTime);
    cut.hold(nullptr, 1);
    cut.hold(nullptr, 1);
    EXPECT_FALSE(cut.keeps(10));
    EXPECT_EQ(1U, cut.takeHeld().size());

    // Reading without a target keeps whatever comes.
    SeekLanding any;
    EXPECT_FALSE(any.isPending());
    EXPECT_TRUE(any.keeps(1000));
}
