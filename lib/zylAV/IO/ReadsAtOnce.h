// How many reads of a sequence pay to run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zyl::AV::IO
{
//! Decides, from the reads themselves, whether reading several files at once pays, and decides
//! again when the reads change. Reads are of three kinds:
//! - decodes (compressed formats) spend as much processor time a byte as decoding does
//!   (decodeCPUPerByte): at once they bring the frames about as many times faster, for the same
//!   processor time each;
//! - copies (uncompressed formats from the page cache) keep the processor busy for most of their
//!   time: at once they share the memory's bandwidth and cost a third to a half more each;
//! - waits (a disk, a network) leave the processor idle half their time or more: at once they
//!   wait side by side.
//! Work is the time a read had the processor or was ready for it (waiting for a core on a loaded
//! machine is not idle time); the rest of its time it waited.
//!
//! The states and the rule that moves between them:
//! - Alone: reads run one at a time and are measured, after one that starts the thread and makes
//!   a buffer. Two decodes settle on reads at once. Four copies settle on reads alone. Four
//!   waits go on to AtOnce.
//! - AtOnce: reads run at once and are measured, after a few that start the threads and make the
//!   buffers; the decision is whether they brought the frames at least as fast, as frames a
//!   second between the first and the last of each phase's reads to end (at once the reads
//!   overlap: from the first start, a run of reads would seem slower by the time of the first).
//! - Decided: reads run as decided, and every read is watched. When the last few are of another
//!   kind than those that the decision was made from (a warm cache gone cold, another storage,
//!   other work on the machine), by a margin, the reads are measured again from Alone.
//! Used from any thread.
class ReadsAtOnce
{
public:
    typedef std::chrono::steady_clock::time_point Time;

    //! How many reads to run at once, at most `most`, and the phase that a read started now runs
    //! in, to be given back to add.
    size_t get(size_t most, size_t& phase);

    //! One read: when it started and ended, its processor time, the time it was ready to run
    //! but waited for a core, and the byte count of its image (0: not known).
    struct Read
    {
        Time start;
        Time end;
        std::chrono::nanoseconds cpu{0};
        std::chrono::nanoseconds ready{0};
        size_t byteCount = 0;
    };

    //! A read of the phase.
    void add(size_t phase, const Read&);

    //! A read of the phase of which only the end is known, not the wait for a core: it is not
    //! watched once the decision is made.
    void add(size_t phase, Time end, std::chrono::nanoseconds cpu, size_t byteCount = 0);

    //! Whether the reads at once were found to pay; false until the measurement is done.
    bool pays() const;

    //! The states. The phase that get() gives is the state, plus three for each measurement
    //! made again, so that a read started before tells the new one nothing.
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
    //! How many of the last reads, once decided, tell their kind.
    static constexpr size_t watchCount = 4;

    //! The processor time a byte of image, in nanoseconds, from which reads decode: about half what
    //! PNG, JPEG and LZW decoders spend alone (1.0 to 1.5 on a 2020s core), half as much again as
    //! the most that copies from the page cache spend (DPX, uncompressed TIFF: 0.1 to 0.4).
    static constexpr double decodeCPUPerByte = 0.6;

    //! The share of their time that reads must work to be copies rather than waits.
    static constexpr double busyShare = 0.5;

private:
    enum class Kind
    {
        Unknown,
        Decode,
        Copy,
        Wait
    };

    struct Measure
    {
        Time firstEnd = Time::max();
        Time lastEnd = Time::min();
        //! Seconds of work (processor time and the wait for a core) of each read.
        std::vector<double> work;
        //! Nanoseconds of processor time a byte, of the reads whose byte count is known.
        std::vector<double> cpuPerByte;

        //! The reads after the first to end, and the nanoseconds from the first end to the last
        //! (whole, so that equal rates compare equal).
        double getEnds() const;
        double getSpan() const;
    };

    //! The kind of the last reads once decided, by a margin past the bounds between the kinds
    //! from the decided kind, so that reads near a bound do not have the reads measured again and
    //! again; Unknown while too few reads tell.
    Kind _getWatchedKind() const;
    void _decide(bool pays, Kind);
    void _measureAgain();

    mutable std::mutex _mutex;
    size_t _phase = Alone;
    size_t _generation = 0;
    size_t _warmUp = 0;
    Measure _alone;
    Measure _atOnce;
    bool _pays = false;
    Kind _kind = Kind::Unknown;
    //! The last reads once decided: their share of work and processor time a byte (negative:
    //! not known).
    std::vector<std::pair<double, double>> _watched;
};
} // namespace zyl::AV::IO
