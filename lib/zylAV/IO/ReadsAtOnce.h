// How many reads of a sequence pay to run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace zyl::AV::IO
{
//! Decides, from the reads themselves, whether reading several files at once pays. Reads that
//! decode (compressed formats) bring the frames about as many times faster as there are reads at
//! once, for about the same processor time each; reads that mostly copy bytes (uncompressed
//! formats, from the page cache) share the memory bandwidth: each costs more processor time, and
//! the frames come hardly faster.
//!
//! The reads go through phases: a few at once, to make the buffers that reads at once need; a few
//! alone, then a few at once, each measured as a whole (frames a second, processor time a read);
//! then reads at once are kept when they pay: when they bring the frames at least half as fast
//! again as reads alone, or cost at most a fifth more processor time each. Used from any thread.
class ReadsAtOnce
{
public:
    typedef std::chrono::steady_clock::time_point Time;

    //! How many reads to run at once, at most `most`, and the phase that a read started now runs
    //! in, to be given back to add.
    size_t get(size_t most, size_t& phase);

    //! One read of the phase, from start to end, with its processor time.
    void add(size_t phase, Time start, Time end, std::chrono::nanoseconds cpu);

    //! Whether the reads at once were found to pay; true until the measurement is done.
    bool pays() const;

    enum Phase : size_t
    {
        WarmUp,
        Alone,
        AtOnce,
        Decided
    };

    //! How many reads each phase measures.
    static constexpr size_t warmUpCount = 4;
    static constexpr size_t aloneCount = 6;
    static constexpr size_t atOnceCount = 12;

private:
    struct Measure
    {
        size_t count = 0;
        Time start = Time::max();
        Time end = Time::min();
        std::chrono::nanoseconds cpu{0};
    };

    mutable std::mutex _mutex;
    size_t _phase = WarmUp;
    Measure _alone;
    Measure _atOnce;
    size_t _warmUp = 0;
    size_t _most = 0;
    bool _pays = true;
};
} // namespace zyl::AV::IO
