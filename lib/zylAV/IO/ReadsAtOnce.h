// How many reads of a sequence pay to run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zyl::AV::IO
{
//! Decides, from the reads themselves, whether reading several files at once pays. Reads that
//! decode (compressed formats) bring the frames about as many times faster as there are reads at
//! once, for about the same processor time each; reads that mostly copy bytes (uncompressed
//! formats, from the page cache) share the memory bandwidth: each costs more processor time, and
//! the frames come hardly faster, or slower.
//!
//! The first reads run at once, as many as allowed; after a few that start the threads and make
//! the buffers that reads at once need (as they would anyway), some are measured, then some reads
//! alone, each kind as a whole: frames a second between the first and the last of its reads to
//! end (at once, the reads overlap: from the first start, a run of reads would seem slower by the
//! time of the first), and the median processor time of a read. Reads at once are kept when they
//! brought the frames at least half as fast again as reads alone, or at least as fast for at most
//! a fifth more processor time each; else reads go one at a time. Reads alone cost the time of as
//! many reads at once: reads at once that spend as much processor time on each byte of their
//! images as decoding does (decodeCPUPerByte) are far from sharing the memory bandwidth, and are
//! kept without them. Used from any thread.
class ReadsAtOnce
{
public:
    typedef std::chrono::steady_clock::time_point Time;

    //! How many reads to run at once, at most `most`, and the phase that a read started now runs
    //! in, to be given back to add.
    size_t get(size_t most, size_t& phase);

    //! One read of the phase, ended at `end`, with its processor time and the byte count of its
    //! image (0: not known).
    void add(size_t phase, Time end, std::chrono::nanoseconds cpu, size_t byteCount = 0);

    //! Whether the reads at once were found to pay; true until the measurement is done.
    bool pays() const;

    enum Phase : size_t
    {
        AtOnce,
        Alone,
        Decided
    };

    //! How many reads each phase measures, after the reads at once that are not measured.
    static constexpr size_t warmUpCount = 4;
    static constexpr size_t atOnceCount = 8;
    static constexpr size_t aloneCount = 5;

    //! The processor time a byte of image, in nanoseconds, from which reads at once decode: about
    //! half what PNG and LZW decoders spend at once (1.2 to 1.4 on a 2020s core), near twice what
    //! copies from the page cache spend four at once (DPX, uncompressed TIFF: 0.2 to 0.4). Reads
    //! below it are measured alone as well.
    static constexpr double decodeCPUPerByte = 0.7;

private:
    struct Measure
    {
        Time firstEnd = Time::max();
        Time lastEnd = Time::min();
        std::vector<double> cpu;
        //! Nanoseconds of processor time a byte, of the reads whose byte count is known.
        std::vector<double> cpuPerByte;
    };

    mutable std::mutex _mutex;
    size_t _phase = AtOnce;
    size_t _warmUp = 0;
    Measure _alone;
    Measure _atOnce;
    bool _pays = true;
};
} // namespace zyl::AV::IO
