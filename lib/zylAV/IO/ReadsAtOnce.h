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
//! once, for about the same processor time each; reads that copy bytes (uncompressed formats,
//! from the page cache) share the memory bandwidth: each costs a third to a half more processor
//! time at once, and the buffers of reads at once cost their first touch; reads that wait (for a
//! disk, a network) wait side by side at once.
//!
//! The first reads run alone; after one that starts the thread and makes a buffer, some are
//! measured: their processor time a byte of image, and the share of their time that they kept the
//! processor busy. Reads that spend as much processor time a byte as decoding does
//! (decodeCPUPerByte) go at once after two: each read alone costs them the time of as many at
//! once. Reads that spend less and kept the processor busy most of their time are copies, and go
//! on alone: on a machine whose processors are shared, the processor time of a few reads moves by
//! a third or more from run to run, too much to tell what copies at once would cost from none, and
//! they never cost none. Reads that left it idle half their time or more are measured at once as
//! well, after a few that start the threads and make the buffers, and kept at once when they
//! brought the frames at least as fast: frames a second between the first and the last of their
//! reads to end, for each kind (at once, the reads overlap: from the first start, a run of reads
//! would seem slower by the time of the first).
//! Used from any thread.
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

    //! Whether the reads at once were found to pay; false until the measurement is done.
    bool pays() const;

    enum Phase : size_t
    {
        Alone,
        AtOnce,
        Decided
    };

    //! How many reads each phase measures, after the reads that are not measured.
    static constexpr size_t aloneWarmUpCount = 1;
    //! Decodes go at once after this many, the others are measured further.
    static constexpr size_t decodeCount = 2;
    static constexpr size_t aloneCount = 4;
    static constexpr size_t warmUpCount = 4;
    static constexpr size_t atOnceCount = 8;

    //! The processor time a byte of image, in nanoseconds, from which reads decode: about half what
    //! PNG, JPEG and LZW decoders spend alone (1.0 to 1.5 on a 2020s core), half as much again as
    //! the most that copies from the page cache spend (DPX, uncompressed TIFF: 0.1 to 0.4).
    static constexpr double decodeCPUPerByte = 0.6;

private:
    struct Measure
    {
        Time firstEnd = Time::max();
        Time lastEnd = Time::min();
        std::vector<double> cpu;
        //! Nanoseconds of processor time a byte, of the reads whose byte count is known.
        std::vector<double> cpuPerByte;

        //! The reads after the first to end, and the nanoseconds from the first end to the last
        //! (whole, so that equal rates compare equal).
        double getEnds() const;
        double getSpan() const;
    };

    mutable std::mutex _mutex;
    size_t _phase = Alone;
    size_t _warmUp = 0;
    Measure _alone;
    Measure _atOnce;
    bool _pays = false;
};
} // namespace zyl::AV::IO
