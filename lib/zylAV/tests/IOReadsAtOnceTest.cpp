#include <zylAV/IO/ReadsAtOnce.h>

#include <gtest/gtest.h>

using namespace zyl::AV::IO;
using std::chrono::microseconds;

namespace
{
//! Runs the reads of each phase one after another (alone) or `atOnce` side by side, each read
//! taking its time and processor time, and returns the reads at once that are kept.
size_t decide(microseconds aloneTime, microseconds aloneCPU, size_t atOnce, microseconds atOnceTime,
              microseconds atOnceCPU)
{
    ReadsAtOnce reads;
    ReadsAtOnce::Time now;
    size_t phase = 0;
    // The warm-up reads run at once, as many as allowed, and are not measured.
    for (size_t i = 0; i < ReadsAtOnce::warmUpCount; ++i)
    {
        EXPECT_EQ(atOnce, reads.get(atOnce, phase));
        EXPECT_EQ(ReadsAtOnce::WarmUp, phase);
        reads.add(phase, now, now + microseconds(1), microseconds(1000000));
    }
    for (size_t i = 0; i < ReadsAtOnce::aloneCount; ++i)
    {
        EXPECT_EQ(1u, reads.get(atOnce, phase));
        EXPECT_EQ(ReadsAtOnce::Alone, phase);
        reads.add(phase, now, now + aloneTime, aloneCPU);
        now += aloneTime;
    }
    // A read of an earlier phase that ends late tells nothing.
    reads.add(ReadsAtOnce::WarmUp, now, now + microseconds(1000000), microseconds(1000000));
    for (size_t i = 0; i < ReadsAtOnce::atOnceCount; ++i)
    {
        EXPECT_EQ(atOnce, reads.get(atOnce, phase));
        EXPECT_EQ(ReadsAtOnce::AtOnce, phase);
        const auto start = now + atOnceTime * (i / atOnce);
        reads.add(phase, start, start + atOnceTime, atOnceCPU);
    }
    const size_t out = reads.get(atOnce, phase);
    EXPECT_EQ(ReadsAtOnce::Decided, phase);
    EXPECT_EQ(out == atOnce, reads.pays());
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
    };
    const std::vector<Case> cases = {
        // Decoding: four at once bring the frames four times as fast for the same processor time.
        {"Decoding", microseconds(10000), microseconds(10000), microseconds(10000), microseconds(10500), 4},
        // Copying from the page cache: each read takes three times as long and costs twice the
        // processor time, so the frames come hardly faster.
        {"Copying", microseconds(500), microseconds(500), microseconds(1600), microseconds(1000), 1},
        // Three times as fast is worth twice the processor time.
        {"FasterThoughDearer", microseconds(1000), microseconds(1000), microseconds(1300), microseconds(2000),
         4},
        // No faster, but no dearer either.
        {"AsCheap", microseconds(1000), microseconds(1000), microseconds(4000), microseconds(1100), 4},
        // Waiting for a slow disk costs next to no processor time however it goes.
        {"Waiting", microseconds(20000), microseconds(5), microseconds(80000), microseconds(15), 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kept, decide(c.aloneTime, c.aloneCPU, 4, c.atOnceTime, c.atOnceCPU));
    }
}

TEST(IOReadsAtOnce, OneReadAtATimeHasNothingToDecide)
{
    // Allowed one read only, the reads at once are one read as well: there is nothing to drop.
    EXPECT_EQ(1u, decide(microseconds(500), microseconds(500), 1, microseconds(500), microseconds(2000)));
    ReadsAtOnce reads;
    size_t phase = 0;
    EXPECT_TRUE(reads.pays());
    EXPECT_EQ(4u, reads.get(4, phase));
}
