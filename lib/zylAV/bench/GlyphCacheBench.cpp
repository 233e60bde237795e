// Adding 200 new entries to the font system's glyph cache (10,000 entries at
// most) that already holds some: the argument is how many. A full cache
// drops one entry per new glyph, which should cost about as much as adding
// one to a cache of the same size that is not yet full (9,800).
#include <zylCore/Cache.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
const size_t cacheMax = 10000;
const int newEntries = 200;

void GlyphCacheAdd(benchmark::State& state)
{
    const size_t stored = static_cast<size_t>(state.range(0));
    using Cache = zyl::Core::Memory::Cache<size_t, std::shared_ptr<int>>;
    std::unique_ptr<Cache> cache;
    for (auto _ : state)
    {
        // The cache of the last pass is freed here, outside the timed part.
        state.PauseTiming();
        cache = std::make_unique<Cache>();
        cache->setMax(cacheMax);
        size_t key = 0;
        for (; key < stored; ++key)
        {
            cache->add(key, nullptr);
        }
        state.ResumeTiming();
        for (int i = 0; i < newEntries; ++i)
        {
            cache->add(key++, nullptr);
        }
        benchmark::DoNotOptimize(cache->getSize());
    }
    state.counters["per_add"] =
        benchmark::Counter(static_cast<double>(newEntries),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(GlyphCacheAdd)->Arg(0)->Arg(cacheMax - newEntries)->Arg(cacheMax)->Unit(benchmark::kMicrosecond);
} // namespace
