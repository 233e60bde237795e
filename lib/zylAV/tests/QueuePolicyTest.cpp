#include <zylAV/IO/FFmpeg/QueuePolicy.h>

#include <gtest/gtest.h>

#include <string>

using namespace zyl::AV::IO::FFmpeg;

namespace
{
//! A queue of maximum 2 whose bounded time ahead is 8 entries, with count entries, filled, taken
//! and finished as named: full at 10, and left untaken it gives way past 10 as well while its
//! entries are small.
QueueState queue(size_t count, bool taken = false, bool filled = true, bool finished = false)
{
    QueueState out;
    out.filled = filled;
    out.taken = taken;
    out.finished = finished;
    out.count = count;
    out.max = 2;
    out.aheadCount = 8;
    out.entryByteCount = 1024;
    return out;
}

//! The same with entries of 32 MiB: beyond its maximum it holds 4 of them, and 2 left untaken.
QueueState large(size_t count, bool taken = false)
{
    QueueState out = queue(count, taken);
    out.entryByteCount = 32 * 1024 * 1024;
    return out;
}

QueueState held(QueueState value)
{
    value.heldPackets = true;
    return value;
}

//! Read ahead by count entries when read alone.
QueueState readAhead(QueueState value, size_t count = 4)
{
    value.readAheadCount = count;
    return value;
}

//! With count entries on their way (a picture in conversion).
QueueState coming(QueueState value, size_t count = 1)
{
    value.coming = count;
    return value;
}

//! The user took from the other queue while this one held its entries.
QueueState passed(QueueState value)
{
    value.passedOver = true;
    return value;
}

const QueueState notFilled = queue(0, false, false);

struct Row
{
    const char* name;
    QueueState video;
    QueueState audio;
    bool read;
    bool holdVideo;
    bool holdAudio;
    bool dropVideo;
    bool dropAudio;
    bool heldBack;
    bool decodeHeldVideo = false;
    bool decodeHeldAudio = false;
    size_t heldPacketBytes = 0;
};

class QueuePolicy : public ::testing::TestWithParam<Row>
{
};
} // namespace

TEST_P(QueuePolicy, DecidesFromBothQueues)
{
    const Row& row = GetParam();
    const QueueAction action = getQueueAction(row.video, row.audio, row.heldPacketBytes);
    EXPECT_EQ(row.read, action.read);
    EXPECT_EQ(row.holdVideo, action.holdVideo);
    EXPECT_EQ(row.holdAudio, action.holdAudio);
    EXPECT_EQ(row.dropVideo, action.dropVideo);
    EXPECT_EQ(row.dropAudio, action.dropAudio);
    EXPECT_EQ(row.heldBack, action.heldBack);
    EXPECT_EQ(row.decodeHeldVideo, action.decodeHeldVideo);
    EXPECT_EQ(row.decodeHeldAudio, action.decodeHeldAudio);
}

INSTANTIATE_TEST_SUITE_P(
    FFmpeg, QueuePolicy,
    ::testing::Values(
        // Room in either queue reads on; a full queue's packets are held meanwhile.
        Row{"BothWithRoom", queue(0), queue(0), true, false, false, false, false, false},
        Row{"PicturesBeyondMaxSoundWithRoom", queue(5), queue(1), true, false, false, false, false, false},
        Row{"BothAtMax", queue(2, true), queue(2, true), false, false, false, false, false, true},
        Row{"BothFinished", queue(0, false, true, true), queue(0, false, true, true), false, false, false,
            false, false, true},
        // Neither taken (a paused player, or one before its first frame): nothing is lost, and the
        // queue that is empty still gets its first entry however far the other runs ahead.
        Row{"PausedPicturesFullSoundEmpty", queue(10), queue(0), true, true, false, false, false, false},
        Row{"PausedSoundFullPicturesEmpty", queue(0), queue(10), true, false, true, false, false, false},
        Row{"PausedBothFull", queue(10), queue(10), false, true, true, false, false, true},
        Row{"BothTakenPicturesFull", queue(10, true), queue(1, true), true, true, false, false, false, false},
        // A picture in conversion bounds the memory as a queued one does, but the next one is
        // decoded meanwhile: it counts against the limits, not against the maximum.
        Row{"PictureComingBelowMax", coming(queue(1, true)), queue(2, true), true, false, false, false, false,
            false},
        Row{"PictureComingAtTheLimit", coming(queue(9, true)), queue(1, true), true, true, false, false,
            false, false},
        Row{"PictureComingPastTheUntakenLimit", coming(passed(queue(10))), queue(1, true), true, false, false,
            true, false, false},
        // Held packets keep their stream's order: more are held while some are, the queue that
        // holds them asks for no reading, and they are decoded once their queue has room.
        Row{"HeldPicturesWithRoomAreDecodedFirst", held(queue(1)), queue(2), false, true, false, false, false,
            false, true},
        Row{"HeldSoundWhilePicturesWant", queue(0), held(queue(3)), true, false, true, false, false, false,
            false, true},
        // The held packets are bounded too: past it the reader waits for the user.
        Row{"PacketsAtTheirBound", queue(0), held(queue(10)), false, false, true, false, false, true, false,
            false, heldPacketByteCount},
        // A queue left untaken while the other is taken gives way instead of holding.
        Row{"SoundTakenPicturesPastLimit", passed(queue(11)), queue(1, true), true, false, false, true, false,
            false},
        Row{"PicturesTakenSoundPastLimit", queue(1, true), passed(queue(11)), true, false, false, false, true,
            false},
        // Entries that came while the user had no chance to take them (many at once, as the
        // silence before late sound comes) are kept, and held as full.
        Row{"UntakenNotPassedOverIsKept", queue(11), queue(1, true), true, true, false, false, false, false},
        Row{"UntakenWithinItsLimitIsKept", passed(queue(9)), queue(1, true), true, false, false, false, false,
            false},
        // Each byte bound: large entries fill a queue at its maximum and 4 (128 MiB) whoever takes
        // it, and one left untaken gives way past 2 (64 MiB).
        Row{"PausedLargePicturesFull", large(6), queue(0), true, true, false, false, false, false},
        Row{"PausedLargePicturesWithinTheirBytes", large(5), queue(0), true, false, false, false, false,
            false},
        Row{"TakenLargePicturesFull", large(6, true), queue(0, true), true, true, false, false, false, false},
        Row{"SoundTakenLargePicturesPastTheirBytes", passed(large(5)), queue(1, true), true, false, false,
            true, false, false},
        Row{"SoundTakenLargePicturesWithinTheirBytes", passed(large(4)), queue(1, true), true, false, false,
            false, false, false},
        // Not yet known, the time bounds nothing: the bytes do.
        Row{"SoundOfUnknownTime", queue(0),
            []
            {
                QueueState q = queue(1000);
                q.aheadCount = 0;
                return q;
            }(),
            true, false, false, false, false, false},
        // A user that says it takes one stream: the other is not filled and holds nothing back,
        // before the taken stream has started or after it has ended.
        Row{"SoundOnlyBeforeItsStart", notFilled, queue(0), true, false, false, false, false, false},
        Row{"SoundOnlyWhateverThePicturesHold", queue(11, false, false), queue(0), true, false, false, false,
            false, false},
        Row{"SoundOnlyFull", notFilled, queue(10), false, false, true, false, false, true},
        Row{"PicturesOnlyBeforeTheirStart", queue(0), notFilled, true, false, false, false, false, false},
        Row{"PicturesOnlyFull", queue(10), notFilled, false, true, false, false, false, true},
        // Read alone, a queue is read ahead of its maximum, within its limit.
        Row{"PicturesOnlyReadAhead", readAhead(queue(5)), notFilled, true, false, false, false, false, false},
        Row{"PicturesOnlyReadAheadDone", readAhead(queue(6)), notFilled, false, false, false, false, false,
            true},
        Row{"PicturesOnlyReadAheadWithinLimit", readAhead(queue(9), 20), notFilled, true, false, false, false,
            false, false},
        Row{"PicturesWithSoundNotReadAhead", readAhead(queue(5)), queue(2, true), false, false, false, false,
            false, true},
        Row{"PicturesOnlyOfAFileWithoutSound", queue(1, true), notFilled, true, false, false, false, false,
            false}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(FFmpegQueueLimits, BoundedInTimeAndBytes)
{
    // Two seconds of HD pictures at 25 per second are 50 of them; 128 MiB holds 36, and 64 MiB 18.
    QueueState pictures = queue(0);
    pictures.max = 1;
    pictures.aheadCount = 50;
    pictures.entryByteCount = 1280 * 720 * 4;
    EXPECT_EQ(1U + 36U, getQueueLimits(pictures).limit);
    EXPECT_EQ(1U + 18U, getQueueLimits(pictures).untaken);
    // Small pictures are held in time.
    pictures.entryByteCount = 64 * 48 * 4;
    EXPECT_EQ(51U, getQueueLimits(pictures).limit);
    EXPECT_EQ(51U, getQueueLimits(pictures).untaken);
    // One picture larger than the bound still fits one beyond the maximum.
    pictures.entryByteCount = size_t(1) << 30;
    EXPECT_EQ(2U, getQueueLimits(pictures).limit);
}
