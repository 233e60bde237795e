// Whether the movie reader reads on, waits, holds packets or drops from a queue, as a function of
// the two queues' states, and how much each queue may hold.
#pragma once

#include <cstddef>

namespace zyl::AV::IO::FFmpeg
{
//! How far, in seconds of the stream, a queue may run ahead of its maximum. Beyond it a file
//! whose tracks end at different times, or a paused player, would have the file decoded into
//! memory to its end.
const size_t queueAheadSeconds = 2;

//! How many bytes a queue may hold beyond its maximum, whatever the time: a few 4K pictures,
//! where two seconds of them would take gigabytes.
const size_t queueAheadByteCount = 128 * 1024 * 1024;

//! How many bytes beyond its maximum a queue that the user leaves untaken keeps before its oldest
//! entries give way: a few pictures of an HD movie.
const size_t untakenByteCount = 64 * 1024 * 1024;

//! How many bytes of packets the reader holds undecoded for queues that are full, so as to reach
//! the other stream (what a paused player must read past to find the sound that a file stores
//! after its pictures, or the pictures after its sound). Past it the reader waits.
const size_t heldPacketByteCount = 64 * 1024 * 1024;

//! How far, in seconds of the stream, a queue read alone (the other stream is not taken, or the
//! file has none) is read ahead of its maximum: without the other stream's reading, a picture
//! queue of one would be filled only after the user took its picture, too late for a player that
//! takes one every frame when a picture costs more than most to decode.
const double queueReadAheadSeconds = 0.5;

//! One queue as the reader sees it when it decides.
struct QueueState
{
    //! The file has the stream and the user takes it (ReadOptions::streams); a queue that is not
    //! filled takes no part in the decision.
    bool filled = false;
    //! The user has taken from the queue since the opening or the last seek.
    bool taken = false;
    //! The user has taken from the other queue since this one last got entries while empty: it
    //! had the chance to take these and did not.
    bool passedOver = false;
    bool finished = false;
    size_t count = 0;
    //! Entries on their way to the queue (a picture in conversion): they count against the limits,
    //! which bound the memory, but not against the maximum, so that the next entry is decoded
    //! meanwhile.
    size_t coming = 0;
    //! The count below which the queue wants more.
    size_t max = 0;
    //! How many entries make the bounded time ahead (queueAheadSeconds of the stream); 0 while
    //! that is not known (no entry has been decoded yet), which bounds the queue in bytes alone.
    size_t aheadCount = 0;
    //! The bytes of one entry; 0 while not known.
    size_t entryByteCount = 0;
    //! How many entries beyond its maximum the queue wants when it is read alone (within its
    //! limit).
    size_t readAheadCount = 0;
    //! Packets of the stream are held undecoded.
    bool heldPackets = false;
};

//! How much a queue may hold.
struct QueueLimits
{
    //! The count at which the queue is full: its maximum, and a bounded time and number of bytes
    //! more. Packets of a full queue's stream are held rather than decoded.
    size_t limit = 0;
    //! The count past which a queue that the user leaves untaken gives way: no more than limit,
    //! and within untakenByteCount.
    size_t untaken = 0;
};

QueueLimits getQueueLimits(const QueueState&);

//! What the reader does next.
struct QueueAction
{
    //! Read a packet from the demuxer.
    bool read = false;
    //! Decode a held packet of the stream: its queue has room again.
    bool decodeHeldVideo = false;
    bool decodeHeldAudio = false;
    //! A packet of the stream that is read is held undecoded: its queue is full.
    bool holdVideo = false;
    bool holdAudio = false;
    //! The queue gives way: its oldest entries beyond its untaken limit are dropped.
    bool dropVideo = false;
    bool dropAudio = false;
    //! Nothing is to be done until the user takes from a full queue (or seeks): either no queue
    //! wants more, or a queue wants more while the held packets have reached their bound.
    bool heldBack = false;
};

//! A queue past its untaken limit that the user leaves untaken while taking the other (it has passed
//! the queue over) gives way.
//! Any other queue that is full holds the packets of its stream, so that nothing is lost (a paused
//! player, a user of one stream that has not said so and whose stream has not started, a user
//! slower than the file) and the other queue still gets what it wants: the first picture of a
//! file whose sound lies far ahead of it, the first sound of one whose pictures do. The reader
//! reads while a queue that it fills wants more and has no packets held, within the bound of held
//! packets; it decodes held packets while their queue has room.
QueueAction getQueueAction(const QueueState& video, const QueueState& audio, size_t heldPacketBytes);
} // namespace zyl::AV::IO::FFmpeg
