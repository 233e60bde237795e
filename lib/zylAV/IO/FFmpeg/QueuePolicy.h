// Whether the movie reader reads on, waits, or drops from a queue, as a function of the two
// queues' states.
#pragma once

#include <cstddef>

namespace zyl::AV::IO::FFmpeg
{
//! One queue as the reader sees it when it decides.
struct QueueState
{
    //! The file has the stream and the user takes it (ReadOptions::streams); a queue that is not
    //! filled takes no part in the decision.
    bool filled = false;
    //! The user has taken from the queue since the opening or the last seek.
    bool taken = false;
    bool finished = false;
    size_t count = 0;
    //! The count below which the queue wants more.
    size_t max = 0;
    //! The count past which the queue holds too much and the reader waits: its maximum and a
    //! bounded time more.
    size_t limit = 0;
    //! The count past which a queue that the user leaves untaken gives way: no more than limit,
    //! and within a bounded number of bytes.
    size_t untakenLimit = 0;
};

//! The limit and the untaken limit of a queue (see QueueState).
struct QueueLimits
{
    size_t limit = 0;
    size_t untaken = 0;
};

//! What the reader does next.
struct QueueAction
{
    //! A queue past its limit that does not give way: the reader waits for the user (or a seek).
    bool heldBack = false;
    //! Read a packet now.
    bool read = false;
    //! The queue gives way: its oldest entries beyond its limit are dropped.
    bool dropVideo = false;
    bool dropAudio = false;
};

//! A queue past its untaken limit that the user leaves untaken while taking the other gives way.
//! Any other queue past its limit makes the reader wait, so that nothing is lost: untaken by a
//! user that takes neither queue yet (a paused player, or a user of one stream that has not said
//! so and whose stream has not started), or taken by a user slower than the file. Short of that
//! the reader reads while a queue that it fills has room.
QueueAction getQueueAction(const QueueState& video, const QueueState& audio);
} // namespace zyl::AV::IO::FFmpeg
