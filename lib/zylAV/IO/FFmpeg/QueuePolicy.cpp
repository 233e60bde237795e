/*
 * Turns the states of the two queues and the bytes of held packets into the reader's next action,
 * keeping no state of its own. Each queue is judged against the other: first whether it gives way,
 * then whether it is full, and from these whether to hold, decode held packets or read.
 */
#include <zylAV/IO/FFmpeg/QueuePolicy.h>

#include <algorithm>
#include <limits>

namespace zyl::AV::IO::FFmpeg
{
namespace
{
//! How many entries fit in the bytes, at least one.
size_t getFitting(size_t byteCount, const QueueState& value)
{
    return value.entryByteCount > 0 ? std::max(byteCount / value.entryByteCount, size_t(1))
                                    : std::numeric_limits<size_t>::max();
}

size_t add(size_t a, size_t b)
{
    return a <= std::numeric_limits<size_t>::max() - b ? a + b : std::numeric_limits<size_t>::max();
}

bool givesWay(const QueueState& value, const QueueState& other)
{
    // The oldest entries may go only when the user has ignored this queue while taking from the
    // other.
    return value.filled && add(value.count, value.coming) > getQueueLimits(value).untaken && !value.taken &&
           value.passedOver && other.filled && other.taken;
}

bool isFull(const QueueState& value, const QueueState& other)
{
    // A queue that gives way is not full, so its packets go on being decoded while old entries are
    // dropped.
    return value.filled && add(value.count, value.coming) >= getQueueLimits(value).limit &&
           !givesWay(value, other);
}

bool wantsMore(const QueueState& value, const QueueState& other)
{
    const size_t wanted = other.filled
                              ? value.max
                              : std::min(add(value.max, value.readAheadCount), getQueueLimits(value).limit);
    // Entries still coming are left out here, though they count towards the limits.
    return value.filled && !value.finished && value.count < wanted && !value.heldPackets;
}
} // namespace

QueueLimits getQueueLimits(const QueueState& value)
{
    const size_t time = value.aheadCount > 0 ? value.aheadCount : std::numeric_limits<size_t>::max();
    const size_t ahead = std::min(time, getFitting(queueAheadByteCount, value));
    const size_t untaken = std::min(ahead, getFitting(untakenByteCount, value));
    // With max 4, aheadCount 50 and entries of 8294400 bytes, 16 fit in 128 MiB and 8 in 64 MiB,
    // giving limit 20 and untaken 12.
    return QueueLimits{add(value.max, ahead), add(value.max, untaken)};
}

QueueAction getQueueAction(const QueueState& video, const QueueState& audio, size_t heldPacketBytes)
{
    QueueAction out;
    out.dropVideo = givesWay(video, audio);
    out.dropAudio = givesWay(audio, video);
    const bool videoFull = isFull(video, audio);
    const bool audioFull = isFull(audio, video);
    out.holdVideo = videoFull || video.heldPackets;
    out.holdAudio = audioFull || audio.heldPackets;
    out.decodeHeldVideo = video.filled && video.heldPackets && !videoFull;
    out.decodeHeldAudio = audio.filled && audio.heldPackets && !audioFull;
    const bool wanted = wantsMore(video, audio) || wantsMore(audio, video);
    out.read = wanted && heldPacketBytes < heldPacketByteCount;
    out.heldBack = !out.read && !out.decodeHeldVideo && !out.decodeHeldAudio;
    return out;
}
} // namespace zyl::AV::IO::FFmpeg
