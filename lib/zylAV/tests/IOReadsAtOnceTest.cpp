#include <zylAV/IO/ReadsAtOnce.h>

#include <gtest/gtest.h>

using namespace zyl::AV::IO;
using std::chrono::microseconds;

namespace
{
//! What came of a measurement: the reads at once kept, and whether they were measured.
struct Decision
{
    size_t kept = 0;
    bool measuredAtOnce = false;
};

//! Runs the reads as the reader does: those alone one after another, each taking its time and
//! processor time, then, if asked for, those at once, `most` under way at any time (one starts as
//! another ends, the first of them measured twice as dear). The reads that are not measured take a
//! second each.
Decision decide(microseconds aloneTime, microseconds aloneCPU, microseconds atOnceTime,
                microseconds atOnceCPU, size_t most = 4)
{
    Decision out;
    ReadsAtOnce reads;
    ReadsAtOnce::Time now;
    size_t phase = 0;
    for (size_t i = 0; i < ReadsAtOnce::aloneWarmUpCount + ReadsAtOnce::aloneCount; ++i)
    {
        EXPECT_EQ(1u, reads.get(most, phase));
        EXPECT_EQ(ReadsAtOnce::Alone, phase);
        const bool warmUp = i < ReadsAtOnce::aloneWarmUpCount;
        now += warmUp ? microseconds(1000000) : aloneTime;
        reads.add(phase, now, warmUp ? microseconds(1000000) : aloneCPU);
    }
    if (reads.get(most, phase) == most)
    {
        EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
        out.measuredAtOnce = true;
        // The first reads at once are not measured, however long they take.
        for (size_t i = 0; i < ReadsAtOnce::warmUpCount; ++i)
        {
            EXPECT_EQ(most, reads.get(most, phase));
            reads.add(phase, now + microseconds(1000000), microseconds(1000000));
        }
        now += microseconds(1000000);
        for (size_t i = 0; i < ReadsAtOnce::atOnceCount; ++i)
        {
            EXPECT_EQ(most, reads.get(most, phase));
            EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
            reads.add(phase, now + atOnceTime + atOnceTime * i / most, atOnceCPU * (i < most ? 2 : 1));
        }
        // A read of an earlier phase that ends late tells nothing.
        reads.add(ReadsAtOnce::Alone, now + microseconds(1000000), microseconds(1000000));
    }
    out.kept = reads.get(most, phase);
    EXPECT_EQ(ReadsAtOnce::Decided, phase);
    EXPECT_EQ(out.kept == most, reads.pays());
    return out;
}
} // namespace

TEST(IOReadsAtOnce, KeepsReadsAtOnceOnlyWhereTheyPay)
{
    struct Case
    {
        const char* name;
        microseconds aloneTime;
        microseconds aloneCPU;
        microseconds atOnceTime;
        microseconds atOnceCPU;
        size_t kept;
        bool measuredAtOnce;
    };
    const std::vector<Case> cases = {
        // Copies from the page cache keep the processor busy alone: at once they would cost a third
        // to a half more each, so they are not even tried.
        {"Copying", microseconds(1000), microseconds(1000), microseconds(2000), microseconds(1000), 1, false},
        {"MostlyBusy", microseconds(1000), microseconds(600), microseconds(4000), microseconds(600), 1,
         false},
        // Waiting for a slow disk costs next to no processor time however it goes.
        {"Waiting", microseconds(20000), microseconds(5), microseconds(80000), microseconds(15), 4, true},
        // Reads alone idle half their time overlap their waits at once.
        {"HalfIdle", microseconds(1000), microseconds(500), microseconds(4000), microseconds(600), 4, true},
        // Waits at once that bring the frames slower, as on a disk that seeks between the files.
        {"WaitingButSlower", microseconds(20000), microseconds(5), microseconds(100000), microseconds(15), 1,
         true},
        // Each of four reads at once takes 3.6 times as long, and the frames come a tenth faster;
        // counted from the first start, the overlapping reads would have seemed slower.
        {"FasterWhileOverlapping", microseconds(1000), microseconds(100), microseconds(3600),
         microseconds(110), 4, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Decision decision = decide(c.aloneTime, c.aloneCPU, c.atOnceTime, c.atOnceCPU);
        EXPECT_EQ(c.kept, decision.kept);
        EXPECT_EQ(c.measuredAtOnce, decision.measuredAtOnce);
    }
}

TEST(IOReadsAtOnce, OneReadAtATimeHasNothingToDecide)
{
    // Allowed one read only, nothing is measured: the reads need not wait for a decision.
    ReadsAtOnce reads;
    size_t phase = 0;
    EXPECT_EQ(1u, reads.get(1, phase));
    EXPECT_EQ(ReadsAtOnce::Decided, phase);
    EXPECT_FALSE(reads.pays());
    EXPECT_EQ(1u, reads.get(4, phase));
    EXPECT_EQ(ReadsAtOnce::Alone, phase);
}

TEST(IOReadsAtOnce, DecodesGoAtOnceAfterAFewReadsAlone)
{
    // A 1080p RGB 8-bit image: 6 MB. Decoding it in 8 ms is far from the memory's bandwidth even
    // four at once, and reading more frames alone to find that out would cost the time of as many
    // at once; copying it in 1 ms is not, and reads that do not all tell their bytes are taken for
    // copies when they keep the processor busy.
    struct Case
    {
        const char* name;
        microseconds cpu;
        bool oneUnknown;
        size_t kept;
    };
    const size_t byteCount = 1920 * 1080 * 3;
    const std::vector<Case> cases = {{"Decoding", microseconds(8000), false, 4},
                                     {"Copying", microseconds(1000), false, 1},
                                     {"NotAllKnown", microseconds(8000), true, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadsAtOnce reads;
        ReadsAtOnce::Time now;
        size_t phase = 0;
        // Decodes go at once after the first few; the others are measured alone further.
        const size_t count = ReadsAtOnce::aloneWarmUpCount +
                             (4 == c.kept ? ReadsAtOnce::decodeCount : ReadsAtOnce::aloneCount);
        for (size_t i = 0; i < count; ++i)
        {
            ASSERT_EQ(1u, reads.get(4, phase));
            ASSERT_EQ(ReadsAtOnce::Alone, phase);
            now += c.cpu;
            reads.add(phase, now, c.cpu, c.oneUnknown && ReadsAtOnce::aloneWarmUpCount == i ? 0 : byteCount);
        }
        EXPECT_EQ(c.kept, reads.get(4, phase));
        EXPECT_EQ(ReadsAtOnce::Decided, phase);
        EXPECT_EQ(4 == c.kept, reads.pays());
    }
}

namespace
{
//! Runs reads as the reader does, each told whole: as many at once as the decision allows, the
//! reads at once overlapping so that one ends every time / count.
struct Reads
{
    ReadsAtOnce reads;
    ReadsAtOnce::Time now;
    size_t most = 4;

    //! Runs count reads of the wall time, processor time and wait for a core; returns how many
    //! ran at once for the last.
    size_t run(size_t count, microseconds time, microseconds cpu, microseconds ready = microseconds(0))
    {
        size_t atOnce = 1;
        for (size_t i = 0; i < count; ++i)
        {
            size_t phase = 0;
            atOnce = reads.get(most, phase);
            ReadsAtOnce::Read read;
            read.start = now;
            read.end = now + time;
            read.cpu = cpu;
            read.ready = ready;
            read.byteCount = 1920 * 1080 * 4;
            now += time / static_cast<int>(atOnce);
            reads.add(phase, read);
        }
        return atOnce;
    }

    size_t get()
    {
        size_t phase = 0;
        return reads.get(most, phase);
    }
};

//! Enough reads for any measurement and the watch after it.
const size_t enough = 40;
} // namespace

TEST(IOReadsAtOnce, MeasuresAgainWhenTheReadsChange)
{
    Reads reads;
    // Copies from the page cache go alone.
    reads.run(enough, microseconds(2000), microseconds(1900));
    EXPECT_EQ(1U, reads.get());
    EXPECT_FALSE(reads.reads.pays());

    // Then the files are no longer in the cache: the reads wait for the disk, and once measured
    // again they go at once.
    reads.run(enough, microseconds(20000), microseconds(1900));
    EXPECT_EQ(4U, reads.get());
    EXPECT_TRUE(reads.reads.pays());

    // The cache warm again, copies at once cost more each: back to reads alone.
    reads.run(enough, microseconds(3000), microseconds(2800));
    EXPECT_EQ(1U, reads.get());
    EXPECT_FALSE(reads.reads.pays());

    // Reads near a bound between two kinds are no cause to measure again.
    size_t phase = 0;
    reads.reads.get(4, phase);
    reads.run(enough, microseconds(2000), microseconds(900));
    size_t later = 0;
    reads.reads.get(4, later);
    EXPECT_EQ(phase, later);
}

TEST(IOReadsAtOnce, WaitingForACoreIsWork)
{
    // Copies on a core shared with busy threads: a third of their time on the core, the rest
    // waiting for it. They are not waits, and go alone.
    Reads reads;
    reads.run(enough, microseconds(3000), microseconds(1000), microseconds(1900));
    EXPECT_EQ(1U, reads.get());
    EXPECT_FALSE(reads.reads.pays());

    // Reads that wait as long for a disk go at once.
    Reads waits;
    waits.run(enough, microseconds(3000), microseconds(1000));
    EXPECT_EQ(4U, waits.get());
}
