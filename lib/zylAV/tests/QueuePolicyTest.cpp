#include <zylAV/IO/FFmpeg/QueuePolicy.h>

#include <gtest/gtest.h>

#include <string>

using namespace zyl::AV::IO::FFmpeg;

namespace
{
//! A queue of maximum 2, limit 10 and untaken limit 6 with count entries, filled, taken and
//! finished as named.
QueueState queue(size_t count, bool taken = false, bool filled = true, bool finished = false)
{
    QueueState out;
    out.filled = filled;
    out.taken = taken;
    out.finished = finished;
    out.count = count;
    out.max = 2;
    out.limit = 10;
    out.untakenLimit = 6;
    return out;
}

const QueueState notFilled = queue(0, false, false);

struct Row
{
    const char* name;
    QueueState video;
    QueueState audio;
    bool heldBack;
    bool read;
    bool dropVideo;
    bool dropAudio;
};

class QueuePolicy : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P(QueuePolicy, DecidesFromBothQueues)
{
    const Row& row = GetParam();
    const QueueAction action = getQueueAction(row.video, row.audio);
    EXPECT_EQ(row.heldBack, action.heldBack);
    EXPECT_EQ(row.read, action.read);
    EXPECT_EQ(row.dropVideo, action.dropVideo);
    EXPECT_EQ(row.dropAudio, action.dropAudio);
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, QueuePolicy,
    ::testing::Values(
        // Room in either queue reads on, also while the other is full or past its limit.
        Row{"BothWithRoom", queue(0), queue(0), false, true, false, false},
        Row{"PicturesFullSoundWithRoom", queue(5), queue(1), false, true, false, false},
        Row{"BothFull", queue(2, true), queue(2, true), false, false, false, false},
        Row{"BothFinished", queue(0, false, true, true), queue(0, false, true, true), false, false, false,
            false},
        // A paused player, and a user of both queues slower than the file, lose nothing.
        Row{"PausedPicturesPastLimit", queue(11), queue(1), true, false, false, false},
        Row{"PausedSoundPastLimit", queue(1), queue(11), true, false, false, false},
        Row{"BothTakenPicturesPastLimit", queue(11, true), queue(1, true), true, false, false, false},
        // A queue left untaken while the other is taken gives way.
        Row{"SoundTakenPicturesPastLimit", queue(11), queue(1, true), false, true, true, false},
        Row{"PicturesTakenSoundPastLimit", queue(1, true), queue(11), false, true, false, true},
        Row{"UntakenWithinItsBytesIsKept", queue(6), queue(1, true), false, true, false, false},
        // Untaken, a queue is held in bytes as well; a paused player's is held in time only.
        Row{"SoundTakenPicturesPastTheirBytes", queue(8), queue(1, true), false, true, true, false},
        Row{"PausedPicturesPastTheirBytes", queue(8), queue(1), false, true, false, false},
        // A user that says it takes one stream: the other is not filled and never holds reading
        // back, before the taken stream has started or after it has ended.
        Row{"SoundOnlyBeforeItsStart", notFilled, queue(0), false, true, false, false},
        Row{"SoundOnlyWhateverThePicturesHold", queue(11, false, false), queue(0), false, true, false, false},
        Row{"SoundOnlyFull", notFilled, queue(2), false, false, false, false},
        Row{"PicturesOnlyBeforeTheirStart", queue(0), notFilled, false, true, false, false},
        Row{"PicturesOnlyPastLimit", queue(11), notFilled, true, false, false, false},
        Row{"PicturesOnlyOfAFileWithoutSound", queue(1, true), notFilled, false, true, false, false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
