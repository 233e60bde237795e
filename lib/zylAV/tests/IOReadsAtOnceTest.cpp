#include <zylAV/IO/ReadsAtOnce.h>

#include <gtest/gtest.h>

using namespace zyl::AV::IO;
using std::chrono::microseconds;

namespace
{
//! Runs the reads at once as the reader does, `most` under way at any time (one starts as another
//! ends), then those alone one after another, each read taking its time and processor time (the
//! first of the reads at once measured twice as much), and returns the reads at once that are
//! kept.
size_t decide(microseconds atOnceTime, microseconds atOnceCPU, microseconds aloneTime, microseconds aloneCPU,
              size_t most = 4)
{
    ReadsAtOnce reads;
    ReadsAtOnce::Time now;
    size_t phase = 0;
    // The first reads are not measured, however long they take.
    for (size_t i = 0; i < ReadsAtOnce::warmUpCount; ++i)
    {
        EXPECT_EQ(most, reads.get(most, phase));
        EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
        reads.add(phase, now + microseconds(1000000), microseconds(1000000));
    }
    now += microseconds(1000000);
    for (size_t i = 0; i < ReadsAtOnce::atOnceCount; ++i)
    {
        EXPECT_EQ(most, reads.get(most, phase));
        EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
        reads.add(phase, now + atOnceTime + atOnceTime * i / most, atOnceCPU * (i < most ? 2 : 1));
    }
    now += atOnceTime + atOnceTime * ReadsAtOnce::atOnceCount / most;
    // A read of an earlier phase that ends late tells nothing.
    reads.add(ReadsAtOnce::AtOnce, now + microseconds(1000000), microseconds(1000000));
    for (size_t i = 0; i < ReadsAtOnce::aloneCount; ++i)
    {
        EXPECT_EQ(1u, reads.get(most, phase));
        EXPECT_EQ(ReadsAtOnce::Alone, phase);
        now += aloneTime;
        reads.add(phase, now, aloneCPU);
    }
    const size_t out = reads.get(most, phase);
    EXPECT_EQ(ReadsAtOnce::Decided, phase);
    EXPECT_EQ(out == most, reads.pays());
    return out;
}
} // namespace

TEST(IOReadsAtOnce, KeepsReadsAtOnceOnlyWhereTheyPay)
{
    struct Case
    {
        const char* name;
        microseconds atOnceTime;
        microseconds atOnceCPU;
        microseconds aloneTime;
        microseconds aloneCPU;
        size_t kept;
    };
    const std::vector<Case> cases = {
        // Decoding: four at once bring the frames four times as fast for the same processor time.
        {"Decoding", microseconds(10000), microseconds(10500), microseconds(10000), microseconds(10000), 4},
        // Copying from the page cache: each of four reads at once takes four times as long and
        // costs twice the processor time, so the frames come no faster.
        {"Copying", microseconds(2000), microseconds(1000), microseconds(500), microseconds(500), 1},
        // Uncompressed TIFF: each of four reads at once takes two and a half times as long and
        // costs a third more, and the frames come 1.6 times as fast; counted from the first start,
        // the overlapping reads would have seemed barely faster.
        {"FasterWhileOverlapping", microseconds(2500), microseconds(1300), microseconds(1000),
         microseconds(1000), 4},
        // Twice as fast is worth twice the processor time.
        {"FasterThoughDearer", microseconds(2000), microseconds(2000), microseconds(1000), microseconds(1000),
         4},
        // No faster, but no dearer either.
        {"AsCheap", microseconds(4000), microseconds(1100), microseconds(1000), microseconds(1000), 4},
        // As cheap, as copies seem when the reads alone were slowed by something else, but the
        // frames come slower at once.
        {"CheapButSlower", microseconds(5000), microseconds(1100), microseconds(1000), microseconds(1000), 1},
        // Waiting for a slow disk costs next to no processor time however it goes.
        {"Waiting", microseconds(80000), microseconds(15), microseconds(20000), microseconds(5), 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kept, decide(c.atOnceTime, c.atOnceCPU, c.aloneTime, c.aloneCPU));
    }
}

TEST(IOReadsAtOnce, OneReadAtATimeHasNothingToDecide)
{
    // Allowed one read only, nothing is measured: the reads need not wait for a decision.
    ReadsAtOnce reads;
    size_t phase = 0;
    EXPECT_EQ(1u, reads.get(1, phase));
    EXPECT_EQ(ReadsAtOnce::Decided, phase);
    EXPECT_TRUE(reads.pays());
    EXPECT_EQ(4u, reads.get(4, phase));
    EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
}

TEST(IOReadsAtOnce, DecodesAreKeptWithoutReadsAlone)
{
    // A 1080p RGB 8-bit image: 6 MB. Decoding it in 8 ms is far from the memory's bandwidth even
    // four at once, and reading 5 frames alone to find that out would cost the time of 20. Copying
    // it in 2 ms, or reads that do not all tell their bytes, are measured alone as well.
    struct Case
    {
        const char* name;
        microseconds cpu;
        size_t byteCount;
        bool oneUnknown;
        size_t phase;
    };
    const size_t byteCount = 1920 * 1080 * 3;
    const std::vector<Case> cases = {
        {"Decoding", microseconds(8000), byteCount, false, ReadsAtOnce::Decided},
        {"Copying", microseconds(2000), byteCount, false, ReadsAtOnce::Alone},
        {"NotAllKnown", microseconds(8000), byteCount, true, ReadsAtOnce::Alone}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReadsAtOnce reads;
        ReadsAtOnce::Time now;
        size_t phase = 0;
        for (size_t i = 0; i < ReadsAtOnce::warmUpCount + ReadsAtOnce::atOnceCount; ++i)
        {
            ASSERT_EQ(4u, reads.get(4, phase));
            ASSERT_EQ(ReadsAtOnce::AtOnce, phase);
            reads.add(phase, now + c.cpu, c.cpu,
                      c.oneUnknown && ReadsAtOnce::warmUpCount == i ? 0 : c.byteCount);
            now += c.cpu / 4;
        }
        EXPECT_EQ(ReadsAtOnce::Decided == c.phase ? 4u : 1u, reads.get(4, phase));
        EXPECT_EQ(c.phase, phase);
        EXPECT_TRUE(reads.pays());
    }
}
